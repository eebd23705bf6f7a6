"""Counting and fitting from frames and CSV bytes, against counts made by
numpy from sampled records: each prior, listwise and available-case
missing values, weights as repeated records, counts that add up, and
continued training equal to one fit of all the data."""
import io
import json
import pickle

import numpy as np
import pandas as pd
import pytest

import bnpmml
from helpers import forward_sample


@pytest.fixture(scope="module")
def asia_file(data):
    return data / "networks" / "asia.pmml"


@pytest.fixture(scope="module")
def asia(asia_file):
    return bnpmml.load(asia_file)


@pytest.fixture(scope="module")
def records(asia):
    frame = pd.DataFrame(forward_sample(asia, 3000, 11, observed=0.85))
    frame["w"] = np.random.default_rng(3).integers(0, 4, len(frame))
    return frame


def numpy_counts(net, frame, variable, listwise, weights=None):
    """The (rows, states) counts of `variable`'s family, by numpy."""
    names = net.parents(variable) + [variable]
    shape = [len(net.states(n)) for n in names]
    codes = np.stack([frame[n].map({s: i for i, s in
                                    enumerate(net.states(n))})
                      .to_numpy(dtype=float) for n in names], axis=1)
    keep = ~np.isnan(codes).any(axis=1)
    if listwise:
        every = np.stack([frame[n].notna().to_numpy() for n in net.variables],
                         axis=1)
        keep &= every.all(axis=1)
    w = np.ones(len(frame)) if weights is None else weights
    table = np.zeros(shape)
    np.add.at(table, tuple(codes[keep].astype(int).T), w[keep])
    return table.reshape(-1, shape[-1])


@pytest.mark.parametrize("missing", ["listwise", "available"])
@pytest.mark.parametrize("weighted", [False, True])
def test_counts_equal_numpy(asia, records, missing, weighted):
    counts = asia.counts(records, missing=missing,
                         weight="w" if weighted else None)
    weights = records["w"].to_numpy(dtype=float) if weighted else None
    for v, table in zip(asia.variables, counts.tables):
        expected = numpy_counts(asia, records, v, missing == "listwise",
                                weights)
        np.testing.assert_array_equal(table, expected)
    assert counts.records == len(records)


@pytest.mark.parametrize("prior,alpha", [
    ("none", lambda rows, states: 0.0),
    ("laplace", lambda rows, states: 1.0),
    ("dirichlet:0.5", lambda rows, states: 0.5),
    ("bdeu:4", lambda rows, states: 4.0 / (rows * states)),
])
def test_fit_is_the_counts_plus_the_prior(asia, records, prior, alpha):
    fitted = asia.fit(records, prior=prior, missing="available")
    for v in asia.variables:
        n = numpy_counts(asia, records, v, False)
        a = alpha(*n.shape)
        expected = (n + a) / (n + a).sum(axis=1, keepdims=True)
        got = np.asarray(fitted.cpt(v)).reshape(n.shape)
        np.testing.assert_allclose(got, expected, rtol=0, atol=1e-14)


def test_weights_count_as_repeated_records(asia, records):
    repeated = records.loc[records.index.repeat(records["w"])]
    a = asia.counts(records, weight="w", missing="available")
    b = asia.counts(repeated.drop(columns="w"), missing="available")
    for x, y in zip(a.tables, b.tables):
        np.testing.assert_array_equal(x, y)


def test_counts_add_up_and_travel_pickled(asia, records):
    whole = asia.counts(records, missing="available")
    parts = [asia.counts(records.iloc[i:i + 700], missing="available")
             for i in range(0, len(records), 700)]
    total = pickle.loads(pickle.dumps(parts[0]))
    for p in parts[1:]:
        total += pickle.loads(pickle.dumps(p))
    for x, y in zip(total.tables, whole.tables):
        np.testing.assert_array_equal(x, y)
    assert (total.records, total.used) == (whole.records, whole.used)
    np.testing.assert_array_equal(
        asia.fit(total).cpt("dysp"), asia.fit(whole).cpt("dysp"))


def test_update_of_a_fit_equals_one_fit_of_all(asia, records):
    a, b = records.iloc[:1800], records.iloc[1800:]
    updated = asia.fit(a, missing="available").update(b, missing="available")
    whole = asia.fit(records, missing="available")
    for v in asia.variables:
        np.testing.assert_allclose(updated.cpt(v), whole.cpt(v), atol=1e-12)


def test_csv_blocks_count_and_score_as_the_frame(asia, records):
    text = records.drop(columns="w").to_csv(index=False)
    header, body = text.encode().split(b"\n", 1)
    lines = body.splitlines(keepends=True)
    blocks = [b"".join(lines[i:i + 450]) for i in range(0, len(lines), 450)]
    total = None
    for block in blocks:
        c = asia.counts_csv(block, header=header + b"\n",
                            missing="available")
        total = c if total is None else total + c
    frame = pd.read_csv(io.StringIO(text), dtype=str, keep_default_na=False,
                        na_values=[""])
    expected = asia.counts(frame, missing="available")
    for x, y in zip(total.tables, expected.tables):
        np.testing.assert_array_equal(x, y)

    # The network's weight field weighs the records where the header has it.
    weighed = json.loads(asia.dumps())
    weighed["weight"] = {"name": "w"}
    weighed = bnpmml.loads(json.dumps(weighed), "json")
    for x, y in zip(
            weighed.counts_csv(records.to_csv(index=False).encode(),
                               missing="available").tables,
            asia.counts(records, missing="available", weight="w").tables):
        np.testing.assert_array_equal(x, y)

    scored = asia.score_csv(text.encode(), targets=["lung"], threads=3)
    direct = asia.score(frame, targets=["lung"])
    assert list(scored["lung_predicted"]) == list(direct["lung_predicted"])
    np.testing.assert_array_equal(scored["P(lung=yes)"].to_numpy(),
                                  direct["P(lung=yes)"].to_numpy())


def test_values_that_are_no_state(asia):
    frame = pd.DataFrame({"asia": ["yes", "perhaps"], "smoke": ["no", "no"]})
    with pytest.raises(bnpmml.UnknownValueError):
        asia.counts(frame)
    c = asia.counts(frame, unknown="missing", missing="available")
    assert c.unknown == 1
    with pytest.raises(ValueError, match=r"bytes:3: column 1 \(asia\)"):
        asia.counts_csv(b"asia,smoke\nyes,no\nperhaps,no\n")
    with pytest.raises(ValueError, match="weight"):
        asia.counts(pd.DataFrame({"asia": ["yes"], "w": [-1]}), weight="w")


def test_em_from_a_frame_never_loses_likelihood(asia, records):
    # EM itself is checked against brute force in C++; here the frame path:
    # with no missing value it is the maximum-likelihood fit.
    complete = records.dropna().drop(columns="w")
    em = asia.fit(complete, missing="em")
    ml = asia.fit(complete, missing="available")
    for v in asia.variables:
        np.testing.assert_allclose(em.cpt(v), ml.cpt(v), atol=1e-12)


def test_csv_scores_are_the_tools_bytes(asia, asia_file, records, tmp_path):
    import os
    import subprocess

    tool = os.environ.get("BNPMML_CLI")
    if not tool:
        pytest.skip("BNPMML_CLI is not set")
    csv = tmp_path / "records.csv"
    records.drop(columns="w").to_csv(csv, index=False)
    run = subprocess.run([tool, "score", str(asia_file), str(csv),
                          "--target", "lung", "--target", "dysp"],
                         capture_output=True)
    assert run.returncode == 0, run.stderr
    ours = asia.score_csv(csv.read_bytes(), targets=["lung", "dysp"],
                          csv=True, threads=3)
    assert ours == run.stdout
