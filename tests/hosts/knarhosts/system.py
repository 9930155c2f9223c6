"""What the machine has: tools on PATH, files of Debian packages."""

import shutil
import subprocess
from pathlib import Path

import pytest

INSTALL = "scripts/install-deps.sh --tests"


def needs(test, *tools):
    """A skip mark for `test` unless every tool is on PATH; its reason names
    the first one missing, in one line."""
    missing = next((tool for tool in tools if shutil.which(tool) is None), None)
    return pytest.mark.skipif(missing is not None, reason=f"{test}: {missing} is not installed ({INSTALL})")


def dpkg_file(package, name):
    """The path of a file that a Debian package installed, by its name, or None."""
    try:
        result = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return next((Path(line) for line in result.stdout.splitlines() if line.endswith("/" + name)), None)
