import errno
import gc
import os
import pickle
import stat
import threading

import numpy as np
import pytest

import bnpmml
from helpers import expected_tables


def assert_tables(net, expected):
    assert net.variables == [v["name"] for v in expected]
    for v in expected:
        name = v["name"]
        assert net.states(name) == v["states"]
        assert net.parents(name) == v["parents"]
        cpt = net.cpt(name)
        assert cpt.shape == tuple(len(net.states(p)) for p in v["parents"]) + (
            len(v["states"]),)
        for row in v["table"]:
            # Bit for bit: the numbers are read, never recomputed.
            assert list(cpt[tuple(row["key"])]) == row["values"][:-1], name


@pytest.mark.parametrize("name", ["asia", "alarm", "water"])
def test_bundled_networks_give_the_expected_tables(data, name):
    net = bnpmml.load(data / "networks" / (name + ".pmml"))
    assert_tables(net, expected_tables(data / "networks" /
                                       (name + ".expected.json")))


def test_every_shared_network_in_both_formats(shared):
    for expected in sorted(shared.glob("*.expected.json")):
        stem = expected.name[:-len(".expected.json")]
        tables = expected_tables(expected)
        for suffix in (".pmml", ".bif"):
            path = shared / (stem + suffix)
            if path.exists():
                assert_tables(bnpmml.load(path), tables)


def test_structure_by_name(data):
    net = bnpmml.load(data / "networks" / "asia.pmml")
    assert net.variables[:3] == ["asia", "tub", "smoke"]
    assert net.states("xray") == ["yes", "no"]
    assert net.parents("either") == ["lung", "tub"]
    assert net.children("either") == ["xray", "dysp"]
    assert net.children("dysp") == []
    assert ("smoke", "lung") in net.edges and len(net.edges) == 8
    assert net.check() == []
    with pytest.raises(KeyError, match="no variable 'nope'"):
        net.parents("nope")


def test_cpt_is_a_read_only_view_that_keeps_the_network_alive(data):
    net = bnpmml.load(data / "networks" / "asia.pmml")
    a = net.cpt("either")
    assert a.shape == (2, 2, 2) and not a.flags.writeable
    with pytest.raises(ValueError):
        a[0, 0, 0] = 0.5
    assert np.shares_memory(a, net.cpt("either"))
    del net
    gc.collect()
    assert a[1, 1].tolist() == [0.0, 1.0]


@pytest.mark.parametrize("fmt,suffix", [("pmml", ".pmml"), ("bif", ".bif"),
                                        ("xmlbif", ".xml"), ("json", ".json")])
def test_save_and_load_again_in_every_format(data, tmp_path, fmt, suffix):
    net = bnpmml.load(data / "networks" / "alarm.pmml")
    by_extension = tmp_path / ("alarm" + suffix)
    dropped = net.save(by_extension)
    assert isinstance(dropped, list)
    named = tmp_path / "alarm.out"
    net.save(named, format=fmt)
    assert named.read_bytes() == by_extension.read_bytes()
    again = bnpmml.load(named)
    assert again.variables == net.variables
    for v in net.variables:
        assert again.states(v) == net.states(v)
        assert again.parents(v) == net.parents(v)
        assert np.array_equal(again.cpt(v), net.cpt(v))
    assert not list(tmp_path.glob("*.tmp*"))


def test_the_standards_models_save_and_load_as_any_format(data, tmp_path):
    net = bnpmml.load(data / "networks" / "alarm.pmml")
    path = tmp_path / "alarm.standard"
    net.save(path, format="pmml-bn")
    again = bnpmml.load(path)
    assert again.variables == net.variables
    for v in net.variables:
        assert again.parents(v) == net.parents(v)
        assert np.array_equal(again.cpt(v), net.cpt(v))
    with pytest.raises(bnpmml.WriteError, match="not a naive Bayes network"):
        net.save(tmp_path / "alarm.nb", format="pmml-nb")

    insurance = bnpmml.load(data / "pmml_models" / "insurance_discrete.pmml")
    nb = tmp_path / "insurance.nb"
    insurance.save(nb, format="pmml-nb")
    back = bnpmml.load(nb, format="pmml-nb")
    for v in insurance.variables:
        assert np.allclose(back.cpt(v), insurance.cpt(v), rtol=0, atol=1e-15)


def test_model_picks_one_of_several_standard_models(data):
    model = ('<BayesianNetworkModel modelName="%s" functionName="mixed">'
             '<MiningSchema/><BayesianNetworkNodes>%s'
             '</BayesianNetworkNodes></BayesianNetworkModel>')
    node = ('<DiscreteNode name="%s"><ValueProbability value="x" '
            'probability="1"/></DiscreteNode>')
    doc = ('<PMML version="4.4" xmlns="http://www.dmg.org/PMML-4_4"><Header/>'
           '<DataDictionary>'
           '<DataField name="a" optype="categorical" dataType="string"/>'
           '<DataField name="b" optype="categorical" dataType="string"/>'
           '</DataDictionary>' + model % ("first", node % "a" + node % "b") +
           model % ("second", node % "b") + '</PMML>')
    assert bnpmml.loads(doc).variables == ["a", "b"]
    assert bnpmml.loads(doc, model="second").variables == ["b"]
    with pytest.raises(bnpmml.ParseError, match="named 'third'"):
        bnpmml.loads(doc, model="third")


def test_a_failed_save_keeps_what_was_there(data, tmp_path):
    net = bnpmml.load(data / "networks" / "asia.pmml")
    target = tmp_path / "keep.txt"
    target.write_text("precious")
    with pytest.raises(ValueError):
        net.save(target)  # no format told by ".txt"
    with pytest.raises(ValueError, match="unknown format"):
        net.save(target, format="docx")
    assert target.read_text() == "precious"


def test_a_save_to_a_pipe_writes_through_it(data, tmp_path):
    net = bnpmml.load(data / "networks" / "asia.pmml")
    pipe = tmp_path / "asia.json"
    os.mkfifo(pipe)
    got = []
    reader = threading.Thread(target=lambda: got.append(pipe.read_bytes()),
                              daemon=True)
    reader.start()
    net.save(pipe)
    reader.join(10)
    assert stat.S_ISFIFO(os.stat(pipe).st_mode)
    assert got and bnpmml.loads(got[0]).edges == net.edges


def test_a_save_takes_the_longest_names_and_writes_through_links(data,
                                                                  tmp_path):
    net = bnpmml.load(data / "networks" / "asia.pmml")
    for length in (242, 243, 255):
        long = tmp_path / ("n" * (length - 5) + ".json")
        net.save(long)
        assert bnpmml.load(long).edges == net.edges
        long.unlink()
    (tmp_path / "sub").mkdir()
    target = tmp_path / "sub" / "target.json"
    target.write_text("old")
    (tmp_path / "relative.json").symlink_to("sub/target.json")
    (tmp_path / "chained.json").symlink_to(tmp_path / "relative.json")
    (tmp_path / "dangling.json").symlink_to("sub/new.json")
    for link in ("relative.json", "chained.json", "dangling.json"):
        net.save(tmp_path / link)
        assert (tmp_path / link).is_symlink()
        assert bnpmml.load(tmp_path / link).edges == net.edges
    assert (tmp_path / "sub" / "new.json").is_file()
    (tmp_path / "loop.json").symlink_to("loop.json")
    with pytest.raises(OSError) as e:
        net.save(tmp_path / "loop.json")
    assert e.value.errno == errno.ELOOP
    assert sorted(p.name for p in tmp_path.iterdir()) == [
        "chained.json", "dangling.json", "loop.json", "relative.json", "sub"]
    assert sorted(p.name for p in (tmp_path / "sub").iterdir()) == [
        "new.json", "target.json"]


def test_pictures_and_pickles(data):
    net = bnpmml.load(data / "networks" / "asia.pmml")
    dot = net.to_dot()
    assert dot.lstrip().startswith("digraph") and dot.count("->") == 8
    assert "<svg" in net._repr_svg_()
    assert net.dumps("png")[:8] == b"\x89PNG\r\n\x1a\n"
    back = pickle.loads(pickle.dumps(net))
    assert back.variables == net.variables and back.edges == net.edges
    for v in net.variables:
        assert np.array_equal(back.cpt(v), net.cpt(v))


def test_failures_are_the_modules_errors(tmp_path):
    bif = ("network n { }\nvariable a { type discrete [ 2 ] { x, y }; }\n"
           "probability ( a ) { table 0.5, 0.5; }\n")
    with pytest.raises(bnpmml.ParseError, match="written only"):
        bnpmml.loads(bif, format="dot")
    # A name XML cannot hold: XMLBIF refuses it, and nothing is written.
    text = bnpmml.loads(bif).dumps("json").replace('"a"', '"a\\u0001"')
    net = bnpmml.loads(text, format="json")
    with pytest.raises(bnpmml.WriteError, match="control character"):
        net.dumps("xmlbif")
    target = tmp_path / "n.xml"
    with pytest.raises(bnpmml.WriteError):
        net.save(target)
    assert not target.exists() and not list(tmp_path.iterdir())
    assert issubclass(bnpmml.WriteError, bnpmml.Error)


def test_loads_text_and_bytes_with_a_format(data):
    text = (data / "networks" / "asia.pmml").read_text()
    assert bnpmml.loads(text).variables == bnpmml.loads(
        text.encode(), format="pmml").variables
    bif = bnpmml.load(data / "networks" / "asia.pmml").dumps("bif")
    assert bnpmml.loads(bif, format="bif").parents("dysp") == ["bronc",
                                                                "either"]
    with pytest.raises(ValueError, match="unknown format"):
        bnpmml.loads(text, format="yaml")


@pytest.mark.parametrize("content,words,placed", [
    (b"", "empty file", False),
    (b"  \n\t", "empty file", False),
    (b"\x1f\x8b\x08\x00rest", "compressed (gzip)", False),
    (b"PK\x00\x01\x02", "not a text file", False),
    (b"<?xml version='1.0'?>\n<html/>", "'html'", False),
    (b"<PMML version='4.0'>\n<DataDictionary>\n</PMML>", "", True),
    (b"network x {\n}\nvariable a {\n  type discrete [ 2 ] { y, n }\n",
     "", True),
])
def test_broken_inputs_raise_parse_errors_with_their_place(content, words,
                                                           placed):
    with pytest.raises(bnpmml.ParseError) as caught:
        bnpmml.loads(content, source="in.txt")
    error = caught.value
    assert error.source == "in.txt" and str(error).startswith("in.txt")
    assert words in str(error)
    assert (error.line > 0) == placed
    assert "\ufffd" not in str(error)


@pytest.mark.parametrize("given", [None, 123, 1.5, ["<PMML/>"], object()])
def test_loads_refuses_what_is_no_text_naming_its_type(given):
    with pytest.raises(TypeError, match=type(given).__name__):
        bnpmml.loads(given)


def test_loads_reads_any_buffer_as_its_bytes(data):
    raw = (data / "networks" / "asia.pmml").read_bytes()
    want = bnpmml.loads(raw).edges
    for given in (bytearray(raw), memoryview(raw), memoryview(raw)[::1],
                  np.frombuffer(raw, dtype=np.uint8)):
        assert bnpmml.loads(given).edges == want


# Bytes that are no UTF-8 where a message quotes them, and text that has no
# UTF-8 form: each a ParseError whose words show the bytes as escapes.
@pytest.mark.parametrize("given,shown", [
    (b"network n {}\nvariable a { type discrete [ 1 ] { x }; }\n"
     b"probability ( \"z\xe9\" ) { table 1; }\n", "'z\\xe9'"),
    (b"<BIF VERSION='0.3'><NETWORK><VARIABLE TYPE='nature'><NAME>a</NAME>"
     b"<OUTCOME>x</OUTCOME></VARIABLE><DEFINITION><FOR>b\xff</FOR>"
     b"<TABLE>1</TABLE></DEFINITION></NETWORK></BIF>", ""),
    (b"<PMML>\xff", ""),
    (b'{"variables": [{"name": "\xe9", "states": ["\xe9"], "x": 1}]}', ""),
    ("<PMML>\udce9</PMML>", "surrogates"),
])
def test_undecodable_inputs_raise_parse_errors(given, shown):
    with pytest.raises(bnpmml.ParseError) as caught:
        bnpmml.loads(given)
    assert shown in str(caught.value) and shown in caught.value.message


# A byte that is no UTF-8 anywhere in a document of each format: it loads
# or raises ParseError, and whatever loads can be looked at whole.
def test_stray_bytes_anywhere_load_or_raise_parse_errors(data):
    asia = bnpmml.load(data / "networks" / "asia.pmml")
    documents = [(data / "networks" / "asia.pmml").read_bytes(),
                 (data / "xmlbif" / "asia_pgmpy.xml").read_bytes()]
    documents += [asia.dumps(f).encode() for f in ("bif", "json")]
    for doc in documents:
        for at in range(0, len(doc), max(1, len(doc) // 40)):
            for byte in (b"\xe9", b"\xff", b"\xc3"):
                try:
                    net = bnpmml.loads(doc[:at] + byte + doc[at:])
                except bnpmml.ParseError as e:
                    assert str(e) and e.message
                    continue
                for v in net.variables:
                    net.states(v), net.parents(v)
                net.edges, net.notes, net.check(), net.name


# Names and states that are no UTF-8 come as "surrogateescape" decodes them
# and find their variable and state when given back.
def test_names_that_are_no_utf8_round_trip():
    net = bnpmml.loads(b'network n {}\nvariable "a\xe9" { type discrete [ 2 ]'
                       b' { x, "y\xff" }; }\nvariable b { type discrete [ 2 ]'
                       b' { u, v }; }\nprobability ( "a\xe9" ) { table 0.25,'
                       b' 0.75; }\nprobability ( b | "a\xe9" ) { ("y\xff")'
                       b' 0.5, 0.5; (x) 1, 0; }\n')
    a = b"a\xe9".decode("utf-8", "surrogateescape")
    y = b"y\xff".decode("utf-8", "surrogateescape")
    assert net.variables == [a, "b"]
    assert net.states(a) == ["x", y] and net.parents("b") == [a]
    assert net.edges == [(a, "b")] and net.cpt(a).tolist() == [0.25, 0.75]
    answer = net.query(["b"], evidence={a: y})
    assert answer.evidence == {a: y}
    assert answer.posteriors == {"b": {"u": 0.5, "v": 0.5}}
    assert net.query(a).posteriors == {a: {"x": 0.25, y: 0.75}}
    scored = net.score({a: [y, "x"]}, targets="b")
    assert scored["b"].tolist() == ["u", "u"]
    with pytest.raises(KeyError) as caught:
        net.states(b"c\xe9".decode("utf-8", "surrogateescape"))
    assert caught.value.args == ("no variable 'c\\xe9'",)


def test_a_missing_file_is_file_not_found_naming_it(tmp_path):
    with pytest.raises(FileNotFoundError) as caught:
        bnpmml.load(tmp_path / "absent.pmml")
    assert caught.value.filename == str(tmp_path / "absent.pmml")


def test_help_names_the_arguments_and_the_table_axes():
    for method in ("states", "parents", "children", "cpt"):
        doc = getattr(bnpmml.Network, method).__doc__
        assert "(self: bnpmml._bnpmml.Network, var:" in doc, doc
        assert "arg0" not in doc
    assert "one axis per parent, in the order of" in bnpmml.Network.cpt.__doc__


def test_an_unsound_network_is_listed_by_check_and_refused_by_query(data):
    net = bnpmml.load(data / "cli" / "fields.pmml")
    problems = net.check()
    assert problems
    with pytest.raises(bnpmml.UnsoundNetworkError) as caught:
        net.query()
    assert caught.value.problems == problems
    assert isinstance(caught.value, bnpmml.Error)
