"""Ardour 7 in a private HOME: the plug-in installed as a user installs it,
the VST3 in Ardour's plug-in cache before Ardour starts (its own scan at start
would open a dialog in the GUI and take its time in the Lua interpreter)."""

import os
import time

import pytest

from .system import INSTALL, dpkg_file

SCAN_SECONDS = 300


def install_plugins(test, home, paths, processes):
    """The VST3 and the LV2 copied into ~/.vst3 and ~/.lv2, the VST3 scanned
    into Ardour's cache by Ardour's own scanner (`test` skipped, saying so,
    without it). Returns the installed VST3."""
    scanner = dpkg_file("ardour", "ardour-vst3-scanner")
    if scanner is None:
        pytest.skip(f"{test}: Ardour 7's VST3 scanner (ardour-vst3-scanner) is not installed ({INSTALL})")
    vst3 = home.install(paths.vst3)
    home.install(paths.lv2)

    # Ardour ignores a cache entry unless the plug-in file is strictly older
    # than the scan, to the second.
    past = time.time() - 5
    for folder, _, files in os.walk(vst3):
        for name in [folder, *(os.path.join(folder, f) for f in files)]:
            os.utime(name, (past, past))
    env = dict(os.environ, LD_LIBRARY_PATH=str(scanner.parent))
    processes.run("vst3-scan", [scanner, "-q", "-f", vst3], SCAN_SECONDS, env=env)
    return vst3
