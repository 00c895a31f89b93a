"""What the Python module's tests share: the tool they compare with, and the machine they run
on (the umockdev testbed the test runs in, named by SENSORSCOPE_MACHINE)."""

import json
import os
import subprocess

import pytest


def cli():
    return os.environ["SENSORSCOPE_CLI"]


@pytest.fixture(scope="session")
def machine():
    return os.environ.get("SENSORSCOPE_MACHINE", "?")


@pytest.fixture(scope="session")
def shown():
    """sensorscope-cli show --all --json on the same machine: it runs in this test's testbed."""
    result = subprocess.run([cli(), "show", "--all", "--json"], capture_output=True, timeout=60,
                            check=False)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    return json.loads(result.stdout)
