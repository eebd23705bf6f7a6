"""Pictures for notebooks: Network.show's belief bars and the bars of
QueryResult._repr_html_, checked against the tool's own query."""
import json
import re
from html.parser import HTMLParser

import bnpmml

ODD = """network odd {
}
variable "a<b&c" {
  type discrete [ 2 ] { "x<y", "z&" };
}
variable b {
  type discrete [ 2 ] { u, v };
}
probability ( "a<b&c" ) {
  table 0.25, 0.75;
}
probability ( b | "a<b&c" ) {
  ( "x<y" ) 0.5, 0.5;
  ( "z&" ) 0.1, 0.9;
}
"""


def svg_boxes(svg):
    """{variable: the texts of its box, in order} of a Graphviz SVG."""
    boxes = {}
    for group in re.findall(r'<g id="node\d+" class="node">(.*?)</g>', svg,
                            re.S):
        title = re.search(r"<title>(.*?)</title>", group).group(1)
        texts = re.findall(r"<text[^>]*>(.*?)</text>", group)
        boxes[title] = texts
    return boxes


def test_show_draws_the_beliefs_the_tool_computes(data, cli):
    path = data / "networks" / "alarm.pmml"
    net = bnpmml.load(path)
    run = cli("query", path, "--json", "-e", "HR=HIGH", "-e", "BP=LOW")
    want = json.loads(run.stdout)["posteriors"]
    svg = net.show(evidence={"HR": "HIGH", "BP": "LOW"}, focus="HR",
                   radius=1)
    assert svg._repr_svg_() == svg and svg.startswith("<?xml")
    boxes = svg_boxes(svg)
    assert set(boxes) == {"HR", "CATECHOL", "HRBP", "HREKG", "HRSAT", "CO"}
    for name in ("CATECHOL", "CO", "HRBP"):
        expected = [name]
        for state, p in want[name].items():
            expected += [state, "%.1f%%" % (100 * p)]
        assert boxes[name] == expected
    assert boxes["HR"] == ["HR", "LOW", "0.0%", "NORMAL", "0.0%", "HIGH",
                           "100.0%"]
    # The whole network, sideways, without evidence: the priors.
    assert len(svg_boxes(net.show(rankdir="LR"))) == 37


class Rows(HTMLParser):
    def __init__(self):
        super().__init__()
        self.rows = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "tr" and "data-state" in a:
            self.rows.append((a["data-variable"], a["data-state"],
                              float(a["data-probability"])))


def test_query_result_html_has_a_bar_per_state():
    net = bnpmml.loads(ODD, format="bif")
    result = net.query(evidence={"b": "v"})
    html = result._repr_html_()
    rows = Rows()
    rows.feed(html)
    want = [("a<b&c", s, p)
            for s, p in result.posteriors["a<b&c"].items()]
    assert rows.rows == want
    # Names are escaped, not markup.
    assert "<b&c" not in html and "a&lt;b&amp;c" in html
    # P(a = x<y | b = v) = 0.25 * 0.5 / (0.25 * 0.5 + 0.75 * 0.9)
    assert abs(want[0][2] - 0.125 / (0.125 + 0.675)) < 1e-12
