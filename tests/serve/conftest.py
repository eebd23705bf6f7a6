import os
import sys
import tempfile

import pytest

sys.path.insert(0, os.path.dirname(__file__))

import served  # noqa: E402


def network(name):
    folder = "serve" if name == "andes" else "networks"
    return os.path.join(served.DATA, folder, name + ".pmml")


@pytest.fixture(scope="session")
def cli():
    if not served.CLI or not os.path.exists(served.CLI):
        pytest.skip("the bnpmml tool is not built (BNPMML_CLI)")
    return served.CLI


@pytest.fixture(scope="module")
def browser(cli):
    """One headless Chromium for a module's tests."""
    try:
        import selenium  # noqa: F401
    except ImportError:
        pytest.skip("python3-selenium is not installed")
    with tempfile.TemporaryDirectory(prefix="bnpmml-chromium-") as profile:
        try:
            driver = served.start_browser(profile)
        except Exception as e:  # any reason Chromium or its driver fails
            pytest.skip("Chromium cannot start here: %s" %
                        str(e).strip().splitlines()[0])
        driver.set_page_load_timeout(60)
        yield driver
        driver.quit()
