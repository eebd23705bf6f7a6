"""The Dask example gives, record for record, what `bnpmml score` gives on
the same file."""
import io
import subprocess

import numpy as np
import pandas as pd

import bnpmml
from helpers import forward_sample
from score_csv import score_csv


def test_dask_scores_equal_the_tool(tmp_path, tool, networks, client):
    network = networks / "alarm.pmml"
    net = bnpmml.load(network)
    records = pd.DataFrame(forward_sample(net, 4000, 3, hidden=("BP",)))
    csv = tmp_path / "records.csv"
    records.to_csv(csv, index=False)

    out = tmp_path / "scores.csv"
    # Small blocks: several partitions, on both workers.
    assert score_csv(network, csv, out, ["BP"], client,
                     blocksize=40_000) == 4000

    run = subprocess.run([tool, "score", network, csv, "--target", "BP"],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    ours = pd.read_csv(out, dtype=str, keep_default_na=False)
    theirs = pd.read_csv(io.StringIO(run.stdout), dtype=str,
                         keep_default_na=False)
    assert list(ours.columns) == list(theirs.columns)
    assert list(ours["BP_predicted"]) == list(theirs["BP_predicted"])
    for column in theirs.columns[1:]:
        assert np.array_equal(ours[column].astype(float).to_numpy(),
                              theirs[column].astype(float).to_numpy())
