"""What the machine has and what the build made: a test module that cannot
run here skips as a whole, in one line saying why."""

import functools
import shutil
import subprocess
from pathlib import Path

import pytest

from . import build

INSTALL = "scripts/install-deps.sh --tests"

# Why a path of host-tests.json can be empty.
NOT_BUILT = {
    "lv2": "this build makes no LV2 (a sanitizer build)",
    "jack_tap": "knar_jack_tap was not built (JACK's headers, libjack-jackd2-dev, are missing)",
    "suil_module_dir": "knar_suil_module_dir was not built (this build makes no LV2)",
    "plain_vst3": "this build has no plain-kernel VST3 (-DKNAR_BUILD_PLAIN_KERNEL_VST3=ON)",
    "clap": "this build makes no CLAP (CLAP's headers, dpf-source, are missing)",
    "alsa_seq_stand_in": "knar_alsa_seq_stand_in was not built (ALSA's headers, libasound2-dev, are missing)",
}


def skip_module(test, why):
    pytest.skip(f"{test}: {why}", allow_module_level=True)


def require_tools(test, *tools):
    """Skips the calling test module unless every tool is on PATH."""
    missing = next((tool for tool in tools if shutil.which(tool) is None), None)
    if missing:
        skip_module(test, f"{missing} is not installed ({INSTALL})")


def require_built(test, *names):
    """Skips the calling test module unless the build made each of these."""
    paths = build.current()
    missing = next((name for name in names if getattr(paths, name) is None), None)
    if missing:
        skip_module(test, NOT_BUILT[missing])


def require_package_file(test, package, name, what):
    """The path of a file that a Debian package installed, by its name;
    skips the calling test module without it."""
    found = dpkg_file(package, name)
    if found is None:
        skip_module(test, f"{what} is not installed ({package})")
    return found


@functools.cache
def dpkg_file(package, name):
    """The path of a file that a Debian package installed, by its name, or
    None; asked of dpkg once in a run."""
    try:
        result = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return next((Path(line) for line in result.stdout.splitlines() if line.endswith("/" + name)), None)
