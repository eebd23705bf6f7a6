import json
import math
import random

import pytest

import bnpmml
from helpers import close, enumerate_query, enumerate_terms, random_bif


def assert_matches_enumeration(net, evidence, targets=None):
    targets = targets or [v for v in net.variables if v not in evidence]
    pe, expected = enumerate_query(net, evidence, targets)
    if pe == 0:
        with pytest.raises(bnpmml.ImpossibleEvidenceError):
            net.query(targets, evidence)
        return
    got = net.query(targets, evidence)
    assert close(got.probability_of_evidence, pe)
    assert math.isclose(got.log_probability_of_evidence, math.log(pe),
                        rel_tol=1e-9, abs_tol=1e-12)
    assert list(got.posteriors) == targets
    for t in targets:
        assert list(got.posteriors[t]) == net.states(t)
        for s, p in expected[t].items():
            assert close(got.posteriors[t][s], p), (t, s)


@pytest.mark.parametrize("evidence", [
    {}, {"xray": "yes"}, {"xray": "yes", "smoke": "no"},
    {"dysp": "no", "asia": "yes", "bronc": "yes"},
    {"lung": "yes", "either": "no"},  # impossible
    {"xray": {"yes": 0.7, "no": 0.2}},
    {"xray": {"yes": 0.7}, "smoke": "no", "dysp": {"yes": 1, "no": 3}},
    {"lung": {"yes": 1}, "either": {"no": 2.5}},  # impossible
])
def test_asia_agrees_with_enumeration(data, evidence):
    net = bnpmml.load(data / "networks" / "asia.pmml")
    assert_matches_enumeration(net, evidence)


@pytest.mark.parametrize("weights, says", [
    ({"yes": 0, "no": 0}, "the weights of variable 'xray' are all 0"),
    ({"yes": -1}, "a weight of variable 'xray' is negative"),
    ({"maybe": 1}, "is not a state of 'xray'"),
])
def test_a_wrong_likelihood_is_refused_naming_it(data, weights, says):
    net = bnpmml.load(data / "networks" / "asia.pmml")
    with pytest.raises(ValueError, match=says):
        net.query(["lung"], {"xray": weights})


def test_random_networks_agree_with_enumeration():
    for seed in range(25):
        net = bnpmml.loads(random_bif(seed), format="bif")
        rng = random.Random(seed)
        for _ in range(4):
            observed = rng.sample(net.variables, rng.randint(0, 3))
            evidence = {v: rng.choice(net.states(v)) for v in observed}
            assert_matches_enumeration(net, evidence)


def test_no_evidence_gives_one_and_an_exact_zero_log(data):
    net = bnpmml.load(data / "networks" / "alarm.pmml")
    got = net.query(["HISTORY"])
    assert got.probability_of_evidence == 1
    assert got.log_probability_of_evidence == 0.0
    assert got.evidence == {}


def test_the_log_of_an_underflowing_evidence_stays_exact():
    # A chain of 400 binary variables, each observed in a state of
    # probability 0.01 given its parent: P(e) = 0.01^400 underflows.
    lines = ["network chain {\n}"]
    for i in range(400):
        lines.append("variable x%d {\n type discrete [ 2 ] { a, b };\n}" % i)
    lines.append("probability ( x0 ) {\n table 0.01, 0.99;\n}")
    for i in range(1, 400):
        lines.append("probability ( x%d | x%d ) {\n (a) 0.01, 0.99;\n"
                     " (b) 0.5, 0.5;\n}" % (i, i - 1))
    net = bnpmml.loads("\n".join(lines), format="bif")
    got = net.query(["x0"], {"x%d" % i: "a" for i in range(1, 400)} |
                    {"x0": "a"})
    assert got.probability_of_evidence == 0.0
    assert math.isclose(got.log_probability_of_evidence, 400 * math.log(0.01),
                        rel_tol=1e-9)


def test_values_resolve_like_the_tool(own):
    net = bnpmml.load(own / "mixed.pmml")

    def state(var, value):
        return net.query([var], {var: value}).evidence[var]

    assert state("count", 1.0) == "1" and state("count", "1.0") == "1"
    assert state("count", "5.5") == "5.5"
    assert [state("temp", x) for x in (-10, 5, 5.0001, 20, 40)] == [
        "cold", "cold", "mild", "mild", "hot"]
    assert state("temp", "mild") == "mild"
    for var, value, why in [("temp", 41, "outside the bounds"),
                            ("count", 150, "invalid range"),
                            ("colour", "?", "invalid value"),
                            ("colour", "blue", "no such state"),
                            ("colour", "Red", "its states are red, green; "
                             "'Red' differs from red only by case"),
                            ("count", "nan", "not a number"),
                            ("colour", "", "empty")]:
        with pytest.raises(ValueError, match=why):
            net.query(None, {var: value})
    with pytest.raises(KeyError):
        net.query(None, {"temp_bin": "cold"})  # the bins' own name


def test_query_agrees_with_the_tool(data, cli):
    path = data / "networks" / "alarm.pmml"
    run = cli("query", path, "-e", "CVP=LOW", "-e", "HR=HIGH", "--json",
              "HISTORY", "LVFAILURE")
    assert run.returncode == 0, run.stderr
    tool = json.loads(run.stdout)
    got = bnpmml.load(path).query(["HISTORY", "LVFAILURE"],
                                  {"CVP": "LOW", "HR": "HIGH"})
    assert got.evidence == tool["evidence"]
    assert got.probability_of_evidence == tool["probabilityOfEvidence"]
    assert got.log_probability_of_evidence == tool["logProbabilityOfEvidence"]
    assert got.posteriors == tool["posteriors"]


def test_a_tree_above_the_memory_bound_is_refused(data):
    net = bnpmml.load(data / "networks" / "alarm.pmml")
    with pytest.raises(bnpmml.NetworkTooLargeError, match="clique"):
        net.query(["HISTORY"], max_memory="1K")
    with pytest.raises(ValueError, match="max_memory"):
        net.query(["HISTORY"], max_memory="lots")
    assert net.query(["HISTORY"], max_memory=1 << 20).posteriors


ASIA_EVIDENCE = {"xray": "yes", "dysp": {"yes": 0.9, "no": 0.3}}


def test_mpe_joint_and_information_agree_with_enumeration(data):
    net = bnpmml.load(data / "networks" / "asia.pmml")
    terms = list(enumerate_terms(net, ASIA_EVIDENCE))
    pe = sum(p for _, p in terms)
    best_at, best = max(terms, key=lambda t: t[1])

    got = net.mpe(ASIA_EVIDENCE)
    assert set(got["mpe"]) == set(net.variables) - {"xray"}
    named = {v: net.states(v).index(s) for v, s in got["mpe"].items()}
    named["xray"] = 0
    assert close(dict(terms_of(terms))[tuple(sorted(named.items()))], best)
    assert close(got["probability"], best)
    assert close(got["posterior_probability"], best / pe)
    assert math.isclose(got["log_probability"], math.log(best))

    # The best three, in the order of their terms.
    ranked = sorted((p for _, p in terms), reverse=True)[:3]
    top = net.mpe(ASIA_EVIDENCE, top=3)
    assert [x["mpe"] for x in top[:1]] == [got["mpe"]]
    for x, want in zip(top, ranked):
        assert close(x["probability"], want)
    assert len({tuple(sorted(x["mpe"].items())) for x in top}) == 3
    with pytest.raises(ValueError, match="top"):
        net.mpe(ASIA_EVIDENCE, top=0)

    def joint(vs):
        table = {}
        for at, p in terms:
            key = tuple(at[v] for v in vs)
            table[key] = table.get(key, 0.0) + p / pe
        return table

    pair = joint(["lung", "smoke"])
    best_pair = max(pair, key=pair.get)
    got_map = net.map(["lung", "smoke"], ASIA_EVIDENCE)
    assert got_map["map"] == {"lung": net.states("lung")[best_pair[0]],
                              "smoke": net.states("smoke")[best_pair[1]]}
    assert close(got_map["posterior_probability"], pair[best_pair])

    array = net.joint(["lung", "smoke", "dysp"], ASIA_EVIDENCE)
    assert array.shape == (2, 2, 2)
    for key, p in joint(["lung", "smoke", "dysp"]).items():
        assert close(array[key], p), key

    def bits(a, b):
        t, pa, pb = joint([a, b]), joint([a]), joint([b])
        return sum(p * math.log2(p / (pa[(x,)] * pb[(y,)]))
                   for (x, y), p in t.items() if p > 0)

    assert close(net.mutual_information("lung", "dysp", ASIA_EVIDENCE),
                 bits("lung", "dysp"))
    ranked = net.informative("lung", ASIA_EVIDENCE, k=3)
    direct = sorted(((bits("lung", v), v) for v in net.variables
                     if v not in ("lung", "xray")), reverse=True)[:3]
    assert [v for v, _ in ranked] == [v for _, v in direct]
    for (v, b), (want, _) in zip(ranked, direct):
        assert close(b, want), v


def terms_of(terms):
    for at, p in terms:
        yield tuple(sorted(at.items())), p


def test_questions_refuse_impossible_evidence_and_wrong_names(data):
    net = bnpmml.load(data / "networks" / "asia.pmml")
    impossible = {"lung": "yes", "either": "no"}
    for ask in (lambda: net.mpe(impossible),
                lambda: net.joint(["tub"], impossible),
                lambda: net.mutual_information("tub", "asia", impossible),
                lambda: net.informative("tub", impossible)):
        with pytest.raises(bnpmml.ImpossibleEvidenceError):
            ask()
    with pytest.raises(ValueError, match="named twice"):
        net.joint(["lung", "lung"])
    with pytest.raises(KeyError):
        net.joint(["lung", "nosuch"])
