"""The Dask example gives, record for record, what `bnpmml score` gives on
the same file."""
import io
import os
import pathlib
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parents[1] / "python" / "tests"))

import bnpmml  # noqa: E402
from helpers import forward_sample  # noqa: E402
from score_csv import score_csv  # noqa: E402


def test_dask_scores_equal_the_tool(tmp_path):
    tool = os.environ.get("BNPMML_CLI")
    data = pathlib.Path(os.environ.get(
        "BNPMML_TEST_DATA", HERE.parents[1] / "tests" / "data"))
    if not tool:
        pytest.skip("BNPMML_CLI is not set")
    distributed = pytest.importorskip("distributed")
    network = data / "networks" / "alarm.pmml"
    net = bnpmml.load(network)
    records = pd.DataFrame(forward_sample(net, 4000, 3, hidden=("BP",)))
    csv = tmp_path / "records.csv"
    records.to_csv(csv, index=False)

    out = tmp_path / "scores.csv"
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1,
                                       processes=True, dashboard_address=None)
    with cluster, distributed.Client(cluster) as client:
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
