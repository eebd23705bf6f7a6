"""The page of ``bnpmml serve`` in a real (headless) Chromium: boxes, bars
that follow the clicks as ``bnpmml query`` answers, impossible findings,
search, zoom; the screenshot and the timings are kept in the artefacts
folder."""

import json
import os
import time

import pytest

import served
from conftest import network
from test_api import query

ARTEFACTS = os.environ.get("BNPMML_TEST_ARTEFACTS") or os.path.join(
    os.environ.get("TMPDIR", "/tmp"), "bnpmml-test-artefacts")


def report(line):
    """Prints a timing figure and keeps it beside the screenshot."""
    print("\n" + line)
    os.makedirs(ARTEFACTS, exist_ok=True)
    with open(os.path.join(ARTEFACTS, "serve-timings.txt"), "a") as out:
        out.write(line + "\n")


def js(browser, script, *args):
    return browser.execute_script(script, *args)


def open_page(browser, url):
    """Loads the page; returns the seconds until its first answer is shown."""
    start = time.monotonic()
    browser.get(url)
    served.wait_for(lambda: js(browser,
                               "return document.body.dataset.ready"))
    return time.monotonic() - start


def updates(browser):
    return int(js(browser, "return document.body.dataset.updates || '0'"))


def click_state(browser, variable, state):
    """Clicks a state's row as a user would and waits for the answer;
    returns the seconds the round trip took."""
    row = js(browser, """return Array.from(document.querySelectorAll(
        '.state')).filter(r => r.dataset.variable === arguments[0] &&
                               r.dataset.state === arguments[1]);""",
             variable, state)
    assert len(row) == 1, (variable, state)
    before = updates(browser)
    start = time.monotonic()
    row[0].click()
    served.wait_for(lambda: updates(browser) > before, step=0.002)
    return time.monotonic() - start


def shown(browser):
    """{variable: {state: (text shown, data-probability)}} of the page."""
    rows = js(browser, """
        return Array.from(document.querySelectorAll('.state')).map(r => [
            r.dataset.variable, r.dataset.state,
            r.querySelector('.pct').textContent, r.dataset.probability]);""")
    out = {}
    for variable, state, text, p in rows:
        out.setdefault(variable, {})[state] = (text, p)
    return out


def assert_shows(browser, answer, variables=None):
    """The page shows `answer`'s posteriors (of `variables`, default all it
    holds) to the digits shown, and carries them whole."""
    page = shown(browser)
    for variable in variables or answer["posteriors"]:
        for state, p in answer["posteriors"][variable].items():
            text, carried = page[variable][state]
            assert text == "%.1f%%" % (100 * p), (variable, state)
            assert abs(float(carried) - p) < 1e-12, (variable, state)


def evidence_shown(browser):
    return js(browser, """const e = document.getElementById('evidence');
        return [e.dataset.probabilityOfEvidence, e.dataset.impossible];""")


def test_clicks_update_the_bars_as_query_answers(cli, browser):
    with served.Served(network("alarm")) as s:
        open_page(browser, s.url)
        assert len(browser.find_elements("css selector", ".box")) == 37
        priors = query(cli, "alarm")[1]
        assert_shows(browser, priors)

        click_state(browser, "HR", "HIGH")
        assert_shows(browser, query(cli, "alarm", [("HR", "HIGH")])[1])
        click_state(browser, "BP", "LOW")
        both = query(cli, "alarm", [("HR", "HIGH"), ("BP", "LOW")],
                     ["LVFAILURE"])[1]
        assert_shows(browser, both, ["LVFAILURE"])
        assert float(evidence_shown(browser)[0]) == pytest.approx(
            both["probabilityOfEvidence"], rel=1e-12)
        observed = js(browser, "return Array.from(document.querySelectorAll("
                      "'.box.observed')).map(b => b.dataset.variable)")
        assert sorted(observed) == ["BP", "HR"]

        os.makedirs(ARTEFACTS, exist_ok=True)
        png = browser.get_screenshot_as_png()
        with open(os.path.join(ARTEFACTS, "serve-alarm.png"), "wb") as out:
            out.write(png)
        width, height, bpp, rows = served.png_pixels(png)
        colours = {row[i:i + 3] for row in rows[::4]
                   for i in range(0, len(row), bpp * 4)}
        inked = sum(1 for row in rows[::4] for i in range(0, len(row), bpp * 4)
                    if row[i:i + 3] != b"\xff\xff\xff")
        samples = len(rows[::4]) * len(range(0, width * bpp, bpp * 4))
        assert len(colours) > 20 and inked > samples // 100, \
            (len(colours), inked, samples)

        # A second click on an observed state clears it.
        click_state(browser, "BP", "LOW")
        assert_shows(browser, query(cli, "alarm", [("HR", "HIGH")])[1])
        round_trip = click_state(browser, "HR", "HIGH")
        assert_shows(browser, priors)
        assert evidence_shown(browser) == ["1", "false"]
        assert not browser.find_elements("css selector", ".box.observed")
        report("serve page, alarm: click to updated bars %.1f ms (browser "
               "round trip), %s ms (page's own clock)" %
               (1000 * round_trip,
                js(browser, "return document.body.dataset.updateMs")))


def test_impossible_findings_are_shown_as_such(cli, browser):
    with served.Served(network("asia")) as s:
        open_page(browser, s.url)
        click_state(browser, "lung", "yes")
        click_state(browser, "either", "no")
        assert evidence_shown(browser) == ["0", "true"]
        text = js(browser, "return document.body.innerText")
        assert "impossible" in text and "NaN" not in text
        carried = {p for states in shown(browser).values()
                   for _, p in states.values()}
        assert carried == {""}  # no number stands for an impossible answer
        browser.find_element("id", "clear").click()
        served.wait_for(lambda: evidence_shown(browser) == ["1", "false"])
        assert_shows(browser, query(cli, "asia")[1])


def box_centre_offset(browser, variable):
    """How far the box of `variable` is from the middle of the drawing."""
    return js(browser, """
        const box = Array.from(document.querySelectorAll('.box'))
            .find(b => b.dataset.variable === arguments[0]);
        const g = document.getElementById('graph').getBoundingClientRect();
        const r = box.getBoundingClientRect();
        return Math.hypot(r.x + r.width / 2 - (g.x + g.width / 2),
                          r.y + r.height / 2 - (g.y + g.height / 2));""",
              variable)


def test_a_large_network_opens_on_a_neighbourhood_and_search_finds(cli,
                                                                    browser):
    with served.Served(network("andes")) as s:
        seconds = open_page(browser, s.url)
        report("serve page, andes: first render %.0f ms (load to first "
               "answer shown), %s ms on the page's own clock" %
               (1000 * seconds,
                js(browser, "return document.body.dataset.firstRenderMs")))
        boxes = js(browser, "return Array.from(document.querySelectorAll("
                   "'.box')).map(b => b.dataset.variable)")
        assert 1 < len(boxes) < 223
        net = json.loads(served_get(s, "/api/network"))
        elsewhere = [v["name"] for v in net["variables"]
                     if v["name"] not in boxes]
        target = elsewhere[len(elsewhere) // 2]
        box = browser.find_element("id", "search-text")
        box.send_keys(target.lower() + "\n")  # case does not matter
        served.wait_for(lambda: js(
            browser, "const b = document.querySelector('.box.found');"
            "return b && b.dataset.variable === arguments[0];", target))
        assert box_centre_offset(browser, target) < 2
        # Its neighbourhood came with it, answered.
        assert shown(browser)[target]
        page = shown(browser)
        answer = query(cli, "andes", (), [target])[1]
        assert_shows(browser, answer)
        assert len(page) < 223

        # The wheel zooms about the pointer; the whole network on demand.
        before = js(browser, "return document.getElementById('viewport')"
                    ".getAttribute('transform')")
        js(browser, "document.getElementById('graph').dispatchEvent(new "
           "WheelEvent('wheel', {deltaY: -300, clientX: 300, clientY: 300,"
           " bubbles: true, cancelable: true}))")
        after = js(browser, "return document.getElementById('viewport')"
                   ".getAttribute('transform')")
        assert before != after and "scale(" in after
        count = updates(browser)
        browser.find_element("id", "whole").click()
        served.wait_for(lambda: updates(browser) > count, timeout=120)
        assert len(browser.find_elements("css selector", ".box")) == 223


def served_get(s, path):
    import http.client
    c = http.client.HTTPConnection("127.0.0.1", s.port, timeout=60)
    c.request("GET", path)
    body = c.getresponse().read()
    c.close()
    return body


@pytest.mark.skipif(not os.environ.get("BNPMML_SHARED_NETWORKS"),
                    reason="munin comes from the shared networks "
                           "(BNPMML_SHARED_NETWORKS)")
def test_munin_click_round_trip_is_measured(cli, browser):
    munin = os.path.join(os.environ["BNPMML_SHARED_NETWORKS"], "munin.pmml")
    with served.Served(munin) as s:
        seconds = open_page(browser, s.url)
        focus = js(browser, "return document.querySelector('.box.observed, "
                   ".box').dataset.variable")
        first = js(browser, "return Array.from(document.querySelectorAll("
                   "'.state')).filter(r => r.dataset.variable === "
                   "arguments[0]).map(r => r.dataset.state)", focus)
        times, clock = [], []
        for i in range(9):
            times.append(click_state(browser, focus, first[i % 2]))
            clock.append(float(js(browser,
                                  "return document.body.dataset.updateMs")))
        report("serve page, munin (%d boxes shown): first render %.0f ms; "
               "click to updated bars median %.1f ms, slowest %.1f ms over "
               "%d clicks (browser round trip); median %.1f ms on the page's "
               "own clock" %
               (len(js(browser, "return document.querySelectorAll('.box')")),
                1000 * seconds, 1000 * sorted(times)[len(times) // 2],
                1000 * max(times), len(times), sorted(clock)[len(clock) // 2]))
