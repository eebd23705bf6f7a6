import io
import json
import re
import threading

import numpy as np
import pandas as pd
import pytest

import bnpmml
from helpers import close, enumerate_query, forward_sample


def frame_for(net, records, seed, target):
    columns = forward_sample(net, records, seed, hidden=(target,))
    return pd.DataFrame(columns)


def tool_score(cli, network, frame, *args):
    csv = frame.to_csv(index=False)
    run = cli("score", network, *args, stdin=csv)
    assert run.returncode == 0, run.stderr
    out = pd.read_csv(io.StringIO(run.stdout), dtype=str,
                      keep_default_na=False)
    counts = [int(n) for n in re.findall(r"\d+",
                                         run.stderr.strip().splitlines()[-1])]
    return out, counts


def assert_same_scores(ours, tool):
    assert list(ours.columns) == list(tool.columns)
    for column in tool.columns:
        if column.startswith("P("):
            theirs = np.array([float(x) if x else np.nan for x in tool[column]])
            assert np.array_equal(ours[column].to_numpy(), theirs,
                                  equal_nan=True), column
        else:
            theirs = [x if x else None for x in tool[column]]
            assert list(ours[column]) == theirs, column


def test_scores_equal_the_tool_record_for_record(data, cli):
    path = data / "networks" / "alarm.pmml"
    net = bnpmml.load(path)
    frame = frame_for(net, 1500, 7, "BP")
    ours = net.score(frame, targets=["BP", "HISTORY"])
    tool, counts = tool_score(cli, path, frame, "--target", "BP",
                              "--target", "HISTORY")
    assert_same_scores(ours, tool)
    assert counts == [ours.attrs["records"], ours.attrs["missing"],
                      ours.attrs["impossible"]]
    assert ours.attrs["records"] == 1500


@pytest.mark.parametrize("threads,error", [
    (0, ValueError), (-1, ValueError), (65537, ValueError), (2.5, TypeError),
    ("4", TypeError)])
def test_threads_are_refused_as_the_tool_refuses_them(data, threads, error):
    net = bnpmml.load(data / "networks" / "asia.pmml")
    with pytest.raises(error):
        net.score({"asia": ["yes"]}, targets="dysp", threads=threads)


def test_threads_and_input_forms_give_the_same_frame(data):
    net = bnpmml.load(data / "networks" / "alarm.pmml")
    frame = frame_for(net, 3000, 11, "BP")
    frame.index = pd.RangeIndex(100, 3100)
    one = net.score(frame, targets="BP", threads=1)
    many = net.score(frame, targets="BP", threads=6)
    pd.testing.assert_frame_equal(one, many)
    assert list(one.index) == list(frame.index)
    as_dict = net.score({c: list(frame[c]) for c in frame.columns},
                        targets="BP")
    assert np.array_equal(as_dict["P(BP=LOW)"].to_numpy(),
                          one["P(BP=LOW)"].to_numpy())
    categorical = frame.astype("category")
    pd.testing.assert_frame_equal(net.score(categorical, targets="BP"), one)
    # Python threads run while others score: the lock is released.
    results = [None] * 4

    def work(i):
        results[i] = net.score(frame, targets="BP", threads=1)
    workers = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    for r in results:
        pd.testing.assert_frame_equal(r, one)


def test_values_missing_numbers_and_extra_columns(own, cli):
    net = bnpmml.load(own / "mixed.pmml")
    frame = pd.DataFrame({
        "temp": [3.0, 7.5, 41.0, np.nan, 40.0],
        "count": [1.0, 2.0, 150.0, 5.5, None],
        "colour": ["red", "red", "green", None, "?"],  # the target: ignored
        "temp_bin": ["hot", "hot", "hot", "hot", "hot"],  # names nothing
        "other": [1, 2, 3, 4, 5],
    })
    with pytest.warns(UserWarning, match="the columns temp_bin, other, "
                      "which name no variable"):
        with pytest.raises(bnpmml.UnknownValueError, match="temp: 1 value is "
                           "no state of temp .e.g. '41'.; its states are "
                           "cold, mild, hot"):
            net.score(frame)
    with pytest.warns(UserWarning):
        got = net.score(frame, unknown="missing")  # the target by role
    assert got.attrs["unknown"] == {"temp": (1, ["41"])}
    # The frame's own colour column keeps the prediction's name apart.
    assert list(got.columns) == ["colour_predicted", "P(colour=red)",
                                 "P(colour=green)"]
    assert got.attrs["missing"] == 4  # 41, NaN, 150, None
    for i, evidence in enumerate([{"temp": 3, "count": 1},
                                  {"temp": 7.5, "count": 2},
                                  {},
                                  {"count": 5.5},
                                  {"temp": 40}]):
        q = net.query(["colour"], evidence).posteriors["colour"]
        assert got["P(colour=red)"][i] == q["red"]
        assert got["colour_predicted"][i] == max(q, key=lambda s: q[s])
    csv = frame.to_csv(index=False)
    run = cli("score", own / "mixed.pmml", stdin=csv)
    assert run.returncode == 0, run.stderr
    assert re.findall(r"\d+", run.stderr.strip().splitlines()[-1]) == [
        "5", "4", "0"]


def test_impossible_records_get_empty_cells(data):
    net = bnpmml.load(data / "networks" / "asia.pmml")
    got = net.score(pd.DataFrame({"lung": ["yes", "no"],
                                  "either": ["no", "no"]}), targets="dysp")
    assert got["dysp"][0] is None and np.isnan(got["P(dysp=yes)"][0])
    assert got["dysp"][1] in ("yes", "no")
    assert got.attrs["impossible"] == 1


# VAR:STATE columns are likelihoods as in the score command, read alike
# from a frame (numbers, texts, missing cells) and from CSV bytes.
def test_likelihood_columns_agree_with_enumeration(data):
    net = bnpmml.load(data / "networks" / "asia.pmml")
    frame = pd.DataFrame({
        "xray:yes": [0.7, None, 0.5, 0.5, "x", 0, "0.25"],
        "xray:no": [0.2, None, None, 0.5, 1, 0, 2],
        "smoke": ["no", "yes", None, None, None, None, "yes"],
        "xray": [None, None, None, "no", None, None, None],
        "lung:yes": [0.5, None, None, None, None, None, 9],  # the target's
    })
    evidence = [
        {"xray": {"yes": 0.7, "no": 0.2}, "smoke": "no"}, {"smoke": "yes"},
        {"xray": {"yes": 0.5}}, {"xray": "no"}, {}, {},
        {"xray": {"yes": 0.25, "no": 2}, "smoke": "yes"},
    ]
    scored = net.score(frame, targets="lung")
    from_csv = net.score_csv(frame.to_csv(index=False).encode(),
                             targets="lung")
    for i, e in enumerate(evidence):
        _, posteriors = enumerate_query(net, e, ["lung"])
        for got in (scored, from_csv):
            assert close(got["P(lung=yes)"][i], posteriors["lung"]["yes"],
                         1e-12), (i, e)
    # smoke is missing in four records; xray in the second and in 'x''s and
    # the zeros' records.
    assert scored.attrs["missing"] == 7
    assert from_csv.attrs["missing"] == 7


# evaluate reads them too: a target's own state wins over its columns,
# which count where its truth is missing (here xray's, for lung).
def test_evaluate_reads_likelihood_columns(data):
    net = bnpmml.load(data / "networks" / "asia.pmml")
    frame = pd.DataFrame({
        "lung": ["yes", "no", "yes", "no", "yes"],
        "smoke": ["no", "yes", None, None, "no"],
        "xray": [None, None, "yes", None, "no"],
        "xray:yes": [0.8, None, 0.1, "x", None],
        "xray:no": [0.1, None, 0.9, 1, None],
        "lung:yes": [0.01, 0.9, None, None, None],
    })
    evidence = [{"xray": {"yes": 0.8, "no": 0.1}, "smoke": "no"},
                {"smoke": "yes"}, {"xray": "yes"}, {},
                {"smoke": "no", "xray": "no"}]
    loss = 0.0
    for e, truth in zip(evidence, frame["lung"]):
        _, posteriors = enumerate_query(net, e, ["lung"])
        loss -= np.log(posteriors["lung"][truth])
    figures = net.evaluate(frame, targets=["lung", "xray"])
    assert figures["lung"]["records"] == 5
    assert close(figures["lung"]["log_loss"], loss / 5, 1e-12)
    assert figures["xray"]["records"] == 2


@pytest.mark.parametrize("delimiter", [",,", '"', "\n", "\r"])
def test_csv_refuses_a_separator_the_reader_cannot_follow(data, delimiter):
    net = bnpmml.load(data / "networks" / "asia.pmml")
    with pytest.raises(ValueError, match="delimiter: one character other"):
        net.score_csv(b"xray,smoke\nyes,no\n", targets="lung",
                      delimiter=delimiter)
    with pytest.raises(ValueError, match="delimiter: one character other"):
        net.counts_csv(b"xray,smoke\nyes,no\n", delimiter=delimiter)


def test_score_errors(data):
    net = bnpmml.load(data / "networks" / "asia.pmml")
    with pytest.raises(KeyError):
        net.score(pd.DataFrame({"xray": ["yes"]}), targets="nope")
    born_in_bif = bnpmml.loads(net.dumps("bif"), format="bif")  # no roles
    with pytest.raises(ValueError, match="no target"):
        born_in_bif.score(pd.DataFrame({"xray": ["yes"]}))


# What pandas makes of a file: bools, its extension types with their own
# missing values, and Sparse columns, each read as the plain texts would be.
def test_pandas_types_read_as_their_texts(data):
    net = bnpmml.load(data / "networks" / "alarm.pmml")
    plain = pd.DataFrame({
        "HYPOVOLEMIA": ["TRUE", "FALSE", None, "FALSE"],
        "HR": ["LOW", None, "HIGH", "NORMAL"],
        "CVP": ["LOW", "NORMAL", None, "HIGH"],
    })
    typed = pd.DataFrame({
        "HYPOVOLEMIA": pd.array([True, False, None, False], dtype="boolean"),
        "HR": pd.array(["LOW", pd.NA, "HIGH", "NORMAL"], dtype="string"),
        "CVP": pd.arrays.SparseArray(["LOW", "NORMAL", None, "HIGH"]),
    })
    want = net.score(plain, targets="BP")
    pd.testing.assert_frame_equal(net.score(typed, targets="BP"), want)
    assert want.attrs["missing"] == 3
    as_bool = plain.assign(HYPOVOLEMIA=[True, False, False, True])
    as_text = plain.assign(HYPOVOLEMIA=["TRUE", "FALSE", "FALSE", "TRUE"])
    pd.testing.assert_frame_equal(net.score(as_bool, targets="BP"),
                                  net.score(as_text, targets="BP"))

    own = bnpmml.loads(
        '{"variables": [{"name": "n", "states": ["1", "2", "3"], '
        '"table": {"rows": [[0.2, 0.3, 0.5]]}}, '
        '{"name": "t", "states": ["a", "b"], "parents": ["n"], '
        '"table": {"rows": [[0.9, 0.1], [0.5, 0.5], [0.1, 0.9]]}}]}')
    ints = own.score(pd.DataFrame({"n": pd.array([1, None, 3],
                                                 dtype="Int64")}), targets="t")
    texts = own.score(pd.DataFrame({"n": ["1", None, "3"]}), targets="t")
    pd.testing.assert_frame_equal(ints, texts)
    assert ints.attrs["missing"] == 1


def test_bools_need_one_true_and_one_false_state(data):
    net = bnpmml.load(data / "networks" / "alarm.pmml")
    with pytest.raises(ValueError, match="column HR holds booleans, but the "
                       "states of HR .LOW, NORMAL, HIGH. have not exactly one"):
        net.score(pd.DataFrame({"HR": [True, False]}), targets="BP")


def test_unknown_values_name_their_columns(data):
    net = bnpmml.load(data / "networks" / "alarm.pmml")
    frame = pd.DataFrame({"HR": ["high", "LOW", "Hi", "high"],
                          "CVP": ["LOW", "LOW ", "LOW", "LOW"]})
    with pytest.raises(bnpmml.Error) as caught:
        net.score(frame, targets="BP")
    e = caught.value
    assert isinstance(e, bnpmml.UnknownValueError)
    assert e.columns == {"HR": (3, ["high", "Hi"]), "CVP": (1, ["LOW "])}
    assert e.states["HR"] == ["LOW", "NORMAL", "HIGH"]
    got = net.score(frame, targets="BP", unknown="missing")
    assert got.attrs["missing"] == 4
    pd.testing.assert_frame_equal(
        got, net.score(frame.assign(HR=[None, "LOW", None, None],
                                    CVP=["LOW", None, "LOW", "LOW"]),
                       targets="BP"))


def test_evaluate_agrees_with_figures_from_score(data, cli):
    path = data / "networks" / "alarm.pmml"
    net = bnpmml.load(path)
    frame = pd.DataFrame(forward_sample(net, 400, 5, observed=0.8))
    figures = net.evaluate(frame, targets="LVFAILURE")["LVFAILURE"]
    # One target: its scores are the evaluation's, computed here directly.
    scored = net.score(frame, targets="LVFAILURE")
    known = frame["LVFAILURE"].notna().to_numpy()
    truth = frame["LVFAILURE"][known].to_numpy()
    predicted = scored["LVFAILURE_predicted"][known].to_numpy()
    p_truth = np.where(truth == "TRUE",
                       scored["P(LVFAILURE=TRUE)"][known],
                       scored["P(LVFAILURE=FALSE)"][known])
    assert figures["records"] == known.sum()
    assert figures["missing_truth"] == (~known).sum()
    assert figures["accuracy"] == pytest.approx((truth == predicted).mean())
    assert figures["log_loss"] == pytest.approx(-np.log(p_truth).mean())
    confusion = figures["confusion"]
    assert list(confusion.index) == ["TRUE", "FALSE"]
    assert confusion.loc["TRUE", "FALSE"] == (
        (truth == "TRUE") & (predicted == "FALSE")).sum()
    assert len(figures["calibration"]) == 10

    # The tool gives the same figures.
    run = cli("evaluate", path, "--target", "LVFAILURE", "--json",
              stdin=frame.to_csv(index=False))
    assert run.returncode == 0, run.stderr
    tool = json.loads(run.stdout)["LVFAILURE"]
    for ours, theirs in [("accuracy", "accuracy"),
                         ("balanced_accuracy", "balancedAccuracy"),
                         ("log_loss", "logLoss"), ("brier", "brier"),
                         ("auc_macro", "aucMacro"),
                         ("auc_weighted", "aucWeighted")]:
        assert figures[ours] == pytest.approx(tool[theirs], rel=1e-12), ours
    assert confusion.to_numpy().tolist() == tool["confusion"]
    with pytest.raises(KeyError, match="no column HR"):
        net.evaluate(frame.drop(columns="HR"), targets="HR")


# The mistakes a frame read from a file makes, each with what it is told.
@pytest.mark.parametrize("columns, error, says", [
    ({"HR;BP;CVP": ["LOW;LOW;LOW"]}, ValueError,
     r"the frame's columns \(HR;BP;CVP\) name no variable of the network; "
     r"is the file separated by ';'\? read it with sep=';'"),
    ({"HR\tCVP": ["LOW\tLOW"]}, ValueError, r"separated by a tab"),
    ({"LOW": ["HIGH"], "NORMAL": ["LOW"]}, ValueError,
     r"its first line holds values such as 'LOW': the file needs a header "
     r"row naming the variables"),
    ({"hr": ["LOW"]}, ValueError, r"the names must be the variables' own"),
    ({"HR": ["high", "Hi"]}, bnpmml.UnknownValueError,
     r"HR: 2 values are no state of HR \(e.g. 'high', 'Hi'\); its states "
     r"are LOW, NORMAL, HIGH; 'high' differs from HIGH only by case"),
    ({"CVP": ["LOW "]}, bnpmml.UnknownValueError,
     r"'LOW ' differs from LOW only by blanks"),
    ({"HYPOVOLEMIA": [1, 0]}, bnpmml.UnknownValueError,
     r"HYPOVOLEMIA: 2 values are no state of HYPOVOLEMIA \(e.g. '1', '0'\); "
     r"its states are TRUE, FALSE"),
    ({"HR": [True, False]}, ValueError, r"column HR holds booleans"),
])
def test_input_mistakes_are_named(data, columns, error, says):
    net = bnpmml.load(data / "networks" / "alarm.pmml")
    with pytest.raises(error, match=says):
        net.score(pd.DataFrame(columns), targets="BP")
