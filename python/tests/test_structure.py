"""bnpmml.learn and bnpmml.cross_validate on pandas frames: tables against
counts pandas makes its own way, missing cells, discretised columns,
cross-validated figures, and bad options."""
import numpy as np
import pandas as pd
import pytest

import bnpmml


def _frame(n=400, seed=3):
    rng = np.random.default_rng(seed)
    cls = rng.choice(["a", "b", "c"], size=n, p=[0.5, 0.3, 0.2])
    f1 = np.where(rng.random(n) < np.where(cls == "a", 0.8, 0.3), "x", "y")
    f2 = rng.integers(0, 3, size=n).astype(float)
    f2[::17] = np.nan
    return pd.DataFrame({"cls": cls, "f1": f1, "f2": f2})


def test_naive_bayes_tables_are_the_frames_own_frequencies():
    frame = _frame()
    net = bnpmml.learn(frame, structure="naive-bayes", target="cls")
    assert net.parents("f1") == ["cls"]
    # f2's missing cells are left out of its own table only.
    for feature in ("f1", "f2"):
        seen = frame.dropna(subset=[feature])
        table = pd.crosstab(seen["cls"], seen[feature], normalize="index")
        cpt = net.cpt(feature)
        for i, c in enumerate(net.states("cls")):
            for j, s in enumerate(net.states(feature)):
                key = float(s) if feature == "f2" else s
                assert cpt[i, j] == pytest.approx(table.loc[c, key], abs=1e-12)
    counts = frame["cls"].value_counts(normalize=True)
    prior = net.cpt("cls")
    for i, c in enumerate(net.states("cls")):
        assert prior[i] == pytest.approx(counts[c], abs=1e-12)


def test_every_structure_gives_a_sound_network_that_answers():
    frame = _frame()
    # 400 values, higher for class a: cut into bins against the class.
    frame["z"] = np.linspace(0, 1, len(frame)) + 2 * (frame["cls"] == "a")
    for structure in ("naive-bayes", "tan", "markov-blanket", "hill-climb"):
        net = bnpmml.learn(frame, structure=structure, target="cls",
                           max_parents=2)
        assert net.check() == []
        # A blanket may leave f1 out: z tells the class better.
        evidence = {"f1": "x"} if "f1" in net.variables else {}
        posterior = net.query(["cls"], evidence=evidence).posteriors
        assert sum(posterior["cls"].values()) == pytest.approx(1)
    net = bnpmml.learn(frame, structure="tan", target="cls")
    assert len(net.states("z")) > 1
    given = net.query(["cls"], evidence={"z": 2.5}).posteriors["cls"]
    assert given["a"] > 0.99


def test_cross_validation_of_a_perfect_and_of_a_useless_predictor():
    frame = _frame(n=600)
    frame["copy"] = frame["cls"]
    perfect = bnpmml.cross_validate(frame, folds=5, target="cls",
                                    columns=["cls", "copy"])
    assert perfect["records"] == 600
    assert perfect["accuracy"] == 1
    # A feature unrelated to the class: no better than the majority class.
    rng = np.random.default_rng(1)
    frame["noise"] = rng.choice(["p", "q"], size=600)
    useless = bnpmml.cross_validate(frame, folds=5, target="cls",
                                    columns=["cls", "noise"])
    majority = frame["cls"].value_counts(normalize=True).max()
    assert useless["accuracy"] <= majority + 0.03
    with pytest.raises(TypeError):
        bnpmml.cross_validate(frame, target="cls", bogus=1)


@pytest.mark.parametrize("options, error", [
    ({"structure": "tan"}, ValueError),
    ({"structure": "tan", "target": "nope"}, KeyError),
    ({"structure": "spanning"}, ValueError),
    ({"score": "aic"}, ValueError),
    ({"whitelist": [("f1", "nope")]}, ValueError),
    ({"missing": "some"}, ValueError),
])
def test_bad_options_are_refused(options, error):
    with pytest.raises(error):
        bnpmml.learn(_frame(), **options)
