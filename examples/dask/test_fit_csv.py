"""The Dask fitting example gives the tables `bnpmml fit` gives on the same
file."""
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
from fit_csv import fit_csv  # noqa: E402
from helpers import forward_sample  # noqa: E402


def test_dask_fit_equals_the_tool(tmp_path):
    tool = os.environ.get("BNPMML_CLI")
    data = pathlib.Path(os.environ.get(
        "BNPMML_TEST_DATA", HERE.parents[1] / "tests" / "data"))
    if not tool:
        pytest.skip("BNPMML_CLI is not set")
    distributed = pytest.importorskip("distributed")
    network = data / "networks" / "alarm.pmml"
    net = bnpmml.load(network)
    csv = tmp_path / "records.csv"
    pd.DataFrame(forward_sample(net, 3000, 5, observed=0.9)).to_csv(
        csv, index=False)

    out = tmp_path / "dask.pmml"
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1,
                                       processes=True, dashboard_address=None)
    with cluster, distributed.Client(cluster) as client:
        # Small blocks: several partitions, on both workers.
        counts = fit_csv(network, csv, out, prior="laplace",
                         missing="available", client=client,
                         blocksize=30_000)
    assert counts.records == 3000

    theirs = tmp_path / "tool.pmml"
    run = subprocess.run([tool, "fit", network, csv, "-o", theirs,
                          "--prior", "laplace", "--missing", "available"],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    a, b = bnpmml.load(out), bnpmml.load(theirs)
    for v in net.variables:
        np.testing.assert_array_equal(a.cpt(v), b.cpt(v))
