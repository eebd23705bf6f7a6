"""Starting ``bnpmml serve`` and a headless Chromium for the tests of the
browser view; also used by bench/serve_page.py."""

import os
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib

CLI = os.environ.get("BNPMML_CLI", "")
DATA = os.environ.get("BNPMML_TEST_DATA", "")


class Served:
    """A ``bnpmml serve`` process on a free loopback port, stopped with
    Ctrl-C (SIGINT) when done."""

    def __init__(self, network, *args, timeout=60, env=None):
        self.errors = tempfile.TemporaryFile(mode="w+")
        self.proc = subprocess.Popen(
            [CLI, "serve", network, "--port", "0", *args],
            stdout=subprocess.PIPE, stderr=self.errors, text=True, env=env)
        self.url = self._first_line(timeout).strip()
        if not self.url.startswith("http://"):
            self.stop()
            raise RuntimeError("serve did not start: %r %s" %
                               (self.url, self.stderr()))
        self.port = int(self.url.rstrip("/").rsplit(":", 1)[1])

    def _first_line(self, timeout):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        return self.proc.stdout.readline() if ready else ""

    def stderr(self):
        self.errors.seek(0)
        return self.errors.read()

    def stop(self, timeout=10):
        """Sends Ctrl-C; returns the exit status."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        return self.proc.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"


def start_browser(profile):
    """A headless Chromium driven by chromedriver, with the fresh profile
    folder ``profile``. Raises when either cannot start."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=1400,1000"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def wait_for(condition, timeout=30, step=0.02):
    """Polls ``condition`` until it returns something true, at most
    ``timeout`` seconds; returns that or raises."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise TimeoutError("condition not met in %s s" % timeout)
        time.sleep(step)


def png_pixels(data):
    """Width, height and the rows of an 8-bit RGB or RGBA PNG (what
    Chromium's screenshots are), its filters undone."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, width = 8, b"", 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
            bpp = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, bpp, rows
