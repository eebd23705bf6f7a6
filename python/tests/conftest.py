import os
import pathlib
import subprocess

import pytest

HERE = pathlib.Path(__file__).resolve().parent
REPO_DATA = pathlib.Path(os.environ.get(
    "BNPMML_TEST_DATA", HERE.parent.parent / "tests" / "data"))


@pytest.fixture(scope="session")
def data():
    """The repository's test documents."""
    return REPO_DATA


@pytest.fixture(scope="session")
def own():
    """This folder's own fixtures."""
    return HERE / "data"


@pytest.fixture(scope="session")
def shared():
    folder = os.environ.get("BNPMML_SHARED_NETWORKS")
    if not folder:
        pytest.skip("BNPMML_SHARED_NETWORKS is not set")
    return pathlib.Path(folder)


@pytest.fixture(scope="session")
def cli():
    """Runs the bnpmml tool; returns the finished process."""
    tool = os.environ.get("BNPMML_CLI")
    if not tool:
        pytest.skip("BNPMML_CLI is not set")

    def run(*args, stdin=None):
        return subprocess.run([tool, *map(str, args)], input=stdin,
                              capture_output=True, text=True)
    return run
