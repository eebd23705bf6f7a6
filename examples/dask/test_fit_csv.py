"""The Dask fitting example gives the tables `bnpmml fit` gives on the same
file."""
import subprocess

import numpy as np
import pandas as pd

import bnpmml
from fit_csv import fit_csv
from helpers import forward_sample


def test_dask_fit_equals_the_tool(tmp_path, tool, networks, client):
    network = networks / "alarm.pmml"
    net = bnpmml.load(network)
    csv = tmp_path / "records.csv"
    pd.DataFrame(forward_sample(net, 3000, 5, observed=0.9)).to_csv(
        csv, index=False)

    out = tmp_path / "dask.pmml"
    # Small blocks: several partitions, on both workers.
    counts = fit_csv(network, csv, out, prior="laplace", missing="available",
                     client=client, blocksize=30_000)
    assert counts.records == 3000

    theirs = tmp_path / "tool.pmml"
    run = subprocess.run([tool, "fit", network, csv, "-o", theirs,
                          "--prior", "laplace", "--missing", "available"],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    a, b = bnpmml.load(out), bnpmml.load(theirs)
    for v in net.variables:
        np.testing.assert_array_equal(a.cpt(v), b.cpt(v))
