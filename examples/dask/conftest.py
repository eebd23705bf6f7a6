"""What the Dask examples' tests share: the tool they compare with, the
test networks and a local cluster of two worker processes."""
import os
import pathlib
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parents[1] / "python" / "tests"))


@pytest.fixture
def tool():
    path = os.environ.get("BNPMML_CLI")
    if not path:
        pytest.skip("BNPMML_CLI is not set")
    return path


@pytest.fixture
def networks():
    data = os.environ.get("BNPMML_TEST_DATA", HERE.parents[1] / "tests" /
                          "data")
    return pathlib.Path(data) / "networks"


@pytest.fixture
def client():
    distributed = pytest.importorskip("distributed")
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1,
                                       processes=True, dashboard_address=None)
    with cluster, distributed.Client(cluster) as c:
        yield c
