"""Ardour 7 in a private HOME: the plug-in installed as a user installs it,
the VST3 in Ardour's plug-in cache before Ardour starts (its own scan at start
would open a dialog in the GUI and take its time in the Lua interpreter)."""

import os
import time

import pytest

from .system import INSTALL, dpkg_file

SCAN_SECONDS = 300


def vst3_scan(scanner, vst3, env):
    """The command and environment that scan the installed VST3 into Ardour's
    cache with Ardour's own scanner, the bundle's files first made older than
    the scan: Ardour ignores a cache entry unless the plug-in file is strictly
    older than the scan, to the second."""
    past = time.time() - 5
    for folder, _, files in os.walk(vst3):
        for name in [folder, *(os.path.join(folder, f) for f in files)]:
            os.utime(name, (past, past))
    return [scanner, "-q", "-f", vst3], dict(env, LD_LIBRARY_PATH=str(scanner.parent))


def install_plugins(test, home, paths, processes):
    """The VST3 and the LV2 copied into ~/.vst3 and ~/.lv2, the VST3 scanned
    into Ardour's cache by Ardour's own scanner (`test` skipped, saying so,
    without it). Returns the installed VST3."""
    scanner = dpkg_file("ardour", "ardour-vst3-scanner")
    if scanner is None:
        pytest.skip(f"{test}: Ardour 7's VST3 scanner (ardour-vst3-scanner) is not installed ({INSTALL})")
    vst3 = home.install(paths.vst3)
    home.install(paths.lv2)
    argv, env = vst3_scan(scanner, vst3, os.environ)
    processes.run("vst3-scan", argv, SCAN_SECONDS, env=env)
    return vst3
