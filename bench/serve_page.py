#!/usr/bin/env python3
"""The browser view's speed on each network of a folder.

    /usr/bin/python3 bench/serve_page.py build/cli/bnpmml \\
        ../shared/networks [CLICKS]

For each NAME.pmml: starts `bnpmml serve` on a free loopback port, opens
the page in a headless Chromium, and prints the time from loading the page
to the first answer shown, the number of boxes shown, and the median and
slowest time from a click on a state to the bars updated (as the driver
sees it, and the median as the page's own clock sees it), over CLICKS
clicks (default 10) that alternately observe and clear the states of the
first box.
"""
import glob
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests",
                                "serve"))
import served  # noqa: E402


def updates(d):
    return int(d.execute_script("return document.body.dataset.updates || '0'"))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    served.CLI = sys.argv[1]
    clicks = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    files = sorted(f for f in glob.glob(os.path.join(sys.argv[2], "*.pmml"))
                   if not f.endswith(".shuffled.pmml"))
    print("%-12s %6s %10s %12s %12s %12s" % (
        "network", "boxes", "first ms", "click med ms", "click max ms",
        "page med ms"))
    with tempfile.TemporaryDirectory() as profile:
        d = served.start_browser(profile)
        try:
            for path in files:
                with served.Served(path) as s:
                    start = time.monotonic()
                    d.get(s.url)
                    served.wait_for(lambda: d.execute_script(
                        "return document.body.dataset.ready"), timeout=120)
                    first = time.monotonic() - start
                    # The rows of the first box, centred at full size (a
                    # large view opens zoomed out).
                    focus = d.execute_script(
                        "return document.querySelector('.box')"
                        ".dataset.variable")
                    d.execute_script(
                        "document.getElementById('search-text').value = "
                        "arguments[0]; document.querySelector('#search "
                        "button').click()", focus)
                    served.wait_for(lambda: d.execute_script(
                        "return document.querySelector('.box.found')"))
                    rows = d.execute_script(
                        "return Array.from(document.querySelectorAll("
                        "'.state')).filter(r => r.dataset.variable === "
                        "arguments[0])", focus)
                    boxes = d.execute_script(
                        "return document.querySelectorAll('.box').length")
                    times, clock = [], []
                    for i in range(clicks):
                        # Observe a state, then clear it with a second click.
                        row = rows[(i // 2) % len(rows)]
                        before = updates(d)
                        t = time.monotonic()
                        row.click()
                        served.wait_for(lambda: updates(d) > before,
                                        step=0.002)
                        times.append(time.monotonic() - t)
                        clock.append(float(d.execute_script(
                            "return document.body.dataset.updateMs")))
                    times.sort()
                    clock.sort()
                    print("%-12s %6d %10.0f %12.1f %12.1f %12.1f" % (
                        os.path.basename(path)[:-5], boxes, 1000 * first,
                        1000 * times[len(times) // 2], 1000 * times[-1],
                        clock[len(clock) // 2]), flush=True)
        finally:
            d.quit()


if __name__ == "__main__":
    main()
