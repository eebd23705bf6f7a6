"""The JSON API of ``bnpmml serve``: the answers of ``query --json``, its
errors, and the rules that keep the server to this machine."""

import concurrent.futures
import http.client
import json
import os
import random
import subprocess

import pytest

import served
from conftest import network


def query(cli, net, evidence=(), targets=()):
    """``bnpmml query --json`` run on its own: (status, answer or the error
    line without the command's lead)."""
    args = [cli, "query", network(net), "--json"]
    for finding in evidence:  # (VAR, VALUE), or the -e text itself
        args += ["-e", finding if isinstance(finding, str) else
                 "%s=%s" % finding]
    args += list(targets)
    run = subprocess.run(args, capture_output=True, text=True, timeout=60)
    if run.returncode == 0:
        return 0, json.loads(run.stdout)
    return run.returncode, run.stderr.strip().replace("bnpmml query: ", "", 1)


def post(port, body, host=None, connection=None):
    c = connection or http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    headers = {"Content-Type": "application/json"}
    if host is not None:
        headers["Host"] = host
    data = body if isinstance(body, (bytes, str)) else json.dumps(body)
    c.request("POST", "/api/query", body=data, headers=headers)
    r = c.getresponse()
    answer = (r.status, json.loads(r.read() or b"null"), dict(r.getheaders()))
    if connection is None:
        c.close()
    return answer


def get(port, path, host=None, headers=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    h = dict(headers or {})
    if host is not None:
        h["Host"] = host
    c.request("GET", path, headers=h)
    r = c.getresponse()
    body = r.read()
    c.close()
    return r.status, body, dict(r.getheaders())


@pytest.fixture(scope="module")
def alarm(cli):
    with served.Served(network("alarm")) as s:
        yield s


# (the findings of -e, the query's JSON, the targets)
QUESTIONS = [
    ([], {}, ()),
    (["HR=HIGH", "BP=LOW"], {"evidence": {"HR": "HIGH", "BP": "LOW"}}, ()),
    (["HR=HIGH", "BP=LOW"], {"evidence": {"HR": "HIGH", "BP": "LOW"}},
     ("LVFAILURE", "HR")),
    (["CVP=LOW"], {"evidence": {"CVP": "LOW"}}, ("HISTORY", "LVFAILURE")),
    # A likelihood, as weights or as the command line's text; a set; a
    # state ruled out.
    (["HR=LOW:0.2,HIGH:0.7", "BP=LOW"],
     {"evidence": {"HR": {"LOW": 0.2, "HIGH": 0.7}, "BP": "LOW"}}, ()),
    (["HR=LOW:0.2,HIGH:0.7"], {"evidence": {"HR": "LOW:0.2,HIGH:0.7"}}, ()),
    (["HR=LOW|HIGH"], {"evidence": {"HR": ["LOW", "HIGH"]}}, ("CO",)),
    (["HR!=HIGH", "BP=LOW"],
     {"ruledOut": {"HR": "HIGH"}, "evidence": {"BP": "LOW"}}, ()),
]


@pytest.mark.parametrize("findings,body,targets", QUESTIONS)
def test_answers_equal_query_json(cli, alarm, findings, body, targets):
    status, want = query(cli, "alarm", findings, targets)
    assert status == 0
    if targets:
        body = dict(body, targets=list(targets))
    got_status, got, _ = post(alarm.port, body)
    assert got_status == 200, got
    assert got == want
    assert list(got["posteriors"]) == list(want["posteriors"])  # same order


def test_errors_are_querys_with_400(cli, alarm):
    cases = [
        # -e, the query's JSON, the targets; the message is query's, less
        # its "-e FINDING: "
        (["NOPE=x"], {"evidence": {"NOPE": "x"}}, ()),
        (["HR=ODD"], {"evidence": {"HR": "ODD"}}, ()),
        (["HR=high"], {"evidence": {"HR": "high"}}, ()),
        (["HR=LOW:0"], {"evidence": {"HR": {"LOW": 0}}}, ()),
        (["HR=LOW|ODD"], {"evidence": {"HR": ["LOW", "ODD"]}}, ()),
        (["HR=LOW", "HR!=HIGH"],
         {"evidence": {"HR": "LOW"}, "ruledOut": {"HR": "HIGH"}}, ()),
        ([], {}, ("NOPE",)),
    ]
    for findings, body, targets in cases:
        status, message = query(cli, "alarm", findings, targets)
        assert status == 2
        if findings:
            message = message.split(": ", 1)[1]
        if targets:
            body = dict(body, targets=list(targets))
        got_status, got, _ = post(alarm.port, body)
        assert (got_status, got["error"]) == (400, message)


def test_impossible_evidence_is_an_error_saying_so(cli):
    evidence = (("lung", "yes"), ("either", "no"))
    status, message = query(cli, "asia", evidence)
    assert status == 1
    with served.Served(network("asia")) as s:
        got_status, got, _ = post(s.port, {"evidence": dict(evidence)})
    assert got_status == 400
    assert got == {"error": message, "impossible": True}


def test_refusals(alarm):
    cases = [
        ("{\"evidence\": {", None, 400, "malformed JSON: "),
        ("[1, 2]", None, 400, "the request is not a JSON object"),
        ("{\"evidence\": [\"HR\"]}", None, 400, "\"evidence\" is not an object"),
        ("{\"evidence\": {}, \"soft\": 1}", None, 400, "unknown member 'soft'"),
        ('{"evidence": {"HR": {"LOW": "x"}}}', None, 400,
         "the finding on HR: the weight of 'LOW' is not a number"),
        ('{"evidence": {"HR": null}}', None, 400,
         "the finding on HR is not a state, an array"),
        ('{"ruledOut": {"HR": ["LOW"]}}', None, 400,
         "the finding on HR is not a state text or a number"),
        ("{\"evidence\": {\"HR\": {\"LOW\": \"x\"}}}", None, 400,
         "the finding on HR: the weight of 'LOW' is not a number"),
        ("{\"evidence\": {\"HR\": null}}", None, 400,
         "the finding on HR is not a state, an array"),
        ("{\"ruledOut\": {\"HR\": [\"LOW\"]}}", None, 400,
         "the finding on HR is not a state text or a number"),
        ("[" * 5000 + "]" * 5000, None, 400, "malformed JSON: nested more"),
        ("{\"evidence\": {\"HR\": \"" + "x" * 70000 + "\"}}", None, 413,
         "the request body is larger than 64 KiB"),
        ("{}", "evil.example:%d" % alarm.port, 403, "this server answers"),
        ("{}", "127.0.0.1.evil.example:%d" % alarm.port, 403, "this server"),
        ("{}", "127.0.0.1:%d" % (alarm.port + 1), 403, "this server answers"),
        ("{}", "localhost:%d" % alarm.port, 200, None),
    ]
    for body, host, status, message in cases:
        got_status, got, _ = post(alarm.port, body, host=host)
        assert got_status == status, (body[:40], host, got)
        if message:
            assert got["error"].startswith(message), got
    # The page and the network are refused to a foreign name as well.
    for path in ("/", "/api/network"):
        assert get(alarm.port, path, host="evil.example:%d" % alarm.port)[0] \
            == 403


def test_headers_set_a_policy_and_allow_no_other_origin(alarm):
    origin = {"Origin": "http://evil.example"}
    for path in ("/", "/serve.js", "/api/network"):
        status, body, headers = get(alarm.port, path, headers=origin)
        assert status == 200
        assert "script-src 'self'" in headers["Content-Security-Policy"]
        assert headers["X-Content-Type-Options"] == "nosniff"
        assert not [h for h in headers if h.lower().startswith("access-control")]
    status, _, headers = get(alarm.port, "/api/query", headers=origin)
    assert status == 404  # GET of the query; no preflight answer either
    # Nothing from the file system, under any spelling.
    for path in ("/etc/passwd", "/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd",
                 "/serve.js/../../CMakeLists.txt", "/api/network/../../x"):
        assert get(alarm.port, path)[0] in (400, 404), path


def test_network_and_layouts(alarm):
    status, body, _ = get(alarm.port, "/api/network")
    net = json.loads(body)
    assert status == 200 and net["title"] == "alarm"
    names = [v["name"] for v in net["variables"]]
    assert len(names) == 37 and net["view"]["whole"]
    hr = net["variables"][names.index("HR")]
    assert hr["states"] == ["LOW", "NORMAL", "HIGH"]
    assert hr["parents"] == ["CATECHOL"] and hr["kind"] == "text"
    layout = net["layout"]
    assert sorted(b["variable"] for b in layout["boxes"]) == sorted(names)
    arcs = sorted((a["from"], a["to"]) for a in layout["arcs"])
    want = sorted((p, v["name"]) for v in net["variables"] for p in v["parents"])
    assert arcs == want
    for b in layout["boxes"]:  # every box inside the drawing
        assert 0 <= b["x"] - b["width"] / 2 and b["x"] + b["width"] / 2 <= \
            layout["width"] + 1e-6
    status, body, _ = get(alarm.port, "/api/layout?focus=HR&radius=1")
    near = json.loads(body)
    assert sorted(b["variable"] for b in near["boxes"]) == \
        sorted(["HR", "CATECHOL", "HRBP", "HREKG", "HRSAT", "CO"])
    for path, message in (("/api/layout?focus=NOPE", "no variable 'NOPE'"),
                          ("/api/layout?focus=HR&radius=11", "radius: "),
                          ("/api/layout?focus=HR&radius=x", "radius: ")):
        status, body, _ = get(alarm.port, path)
        assert status == 400 and json.loads(body)["error"].startswith(message)


def test_large_networks_open_on_a_neighbourhood(cli):
    with served.Served(network("andes"), "--focus", "SNode_10",
                       "--radius", "1") as s:
        net = json.loads(get(s.port, "/api/network")[1])
    assert len(net["variables"]) == 223
    assert net["view"] == {"whole": False, "focus": "SNode_10", "radius": 1}
    assert 1 < len(net["layout"]["boxes"]) < 223


def test_concurrent_queries_from_8_clients_are_all_answered_right(cli, alarm):
    rng = random.Random(24)
    net = json.loads(get(alarm.port, "/api/network")[1])["variables"]
    questions = []
    for _ in range(10):
        chosen = rng.sample(net, 3)
        questions.append(tuple((v["name"], rng.choice(v["states"]))
                               for v in chosen))
    want = {}
    for q in questions:
        status, answer = query(cli, "alarm", q)
        want[q] = (200, answer) if status == 0 else (400, None)

    def client(k):
        c = http.client.HTTPConnection("127.0.0.1", alarm.port, timeout=60)
        wrong = []
        for i in range(25):
            q = questions[(k * 25 + i) % len(questions)]
            status, got, _ = post(alarm.port, {"evidence": dict(q)},
                                  connection=c)
            if status != want[q][0] or (status == 200 and got != want[q][1]):
                wrong.append((q, status))
        c.close()
        return wrong

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        wrong = [w for ws in pool.map(client, range(8)) for w in ws]
    assert wrong == []


def listening_addresses(port):
    """The local addresses listening on ``port``, from the kernel's
    tables."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            lines = open(table).read().splitlines()[1:]
        except OSError:
            continue
        for line in lines:
            local, state = line.split()[1], line.split()[3]
            address, p = local.split(":")
            if state == "0A" and int(p, 16) == port:
                found.append(address)
    return found


def test_binds_the_loopback_address_unless_told(cli):
    with served.Served(network("asia")) as s:
        assert listening_addresses(s.port) == ["0100007F"]  # 127.0.0.1
        assert "other machines" not in s.stderr()
    with served.Served(network("asia"), "--host", "127.0.0.2") as s:
        assert listening_addresses(s.port) == ["0200007F"]
        assert "listening on 127.0.0.2 as --host asks" in s.stderr()
        c = http.client.HTTPConnection("127.0.0.2", s.port, timeout=30)
        c.request("GET", "/api/network")
        assert c.getresponse().status == 200
        c.close()


def test_a_port_in_use_is_named_and_ctrl_c_stops_cleanly(cli):
    with served.Served(network("asia")) as first:
        run = subprocess.run(
            [cli, "serve", network("asia"), "--port", str(first.port)],
            capture_output=True, text=True, timeout=60)
        assert run.returncode == 2
        assert run.stdout == ""
        assert run.stderr.endswith("bnpmml serve: cannot listen on 127.0.0.1 "
                                   "port %d: Address already in use\n" %
                                   first.port), run.stderr
        assert first.stop() == 0
        assert first.stderr().endswith("bnpmml serve: stopping\n")


def test_open_starts_the_desktops_browser_on_the_url(cli, tmp_path):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    with served.Served(network("asia"), "--open", env=env) as s:
        assert get(s.port, "/api/network")[0] == 200
    assert "--open: no desktop to open a browser on" in s.stderr()
    # A stand-in for xdg-open that notes what it was asked to open.
    opened = tmp_path / "opened"
    fake = tmp_path / "xdg-open"
    fake.write_text("#!/bin/sh\necho \"$1\" > %s\n" % opened)
    fake.chmod(0o755)
    env = dict(env, DISPLAY=":0", PATH="%s:%s" % (tmp_path, env["PATH"]))
    with served.Served(network("asia"), "--open", env=env) as s:
        served.wait_for(lambda: opened.exists() and opened.read_text().strip(),
                        timeout=30)
        assert opened.read_text().strip() == s.url
        assert s.stop() == 0  # Ctrl-C still stops it
