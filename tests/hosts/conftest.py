"""Fixtures of the real-host tests: the build's paths and the plug-in's facts,
a private HOME, an X display, processes that end with the fixture that started
them, and the logs, renders and pictures a failure is reported with.

Run from a build folder (`cd build && python3 -m pytest ../tests/hosts`), or
name it with --build or KNAR_BUILD_DIR."""

import contextlib
import os
import select
import shutil
from pathlib import Path

import pytest

from knarhosts import build
from knarhosts.build import Knar, facts_for, find_paths
from knarhosts.deadline import Deadline
from knarhosts.processes import Logs, Processes

LOGS = pytest.StashKey[Logs]()


def pytest_addoption(parser):
    group = parser.getgroup("knar", "ZUV KNAR's host tests")
    group.addoption("--build", help="the build folder (default: KNAR_BUILD_DIR, else the current folder)")
    group.addoption("--skip-exit-status", type=int, default=0,
                    help="exit with this status when every test skipped (CTest's SKIP_RETURN_CODE)")


def pytest_configure(config):
    paths = find_paths(config.getoption("build"))
    if paths is None:
        raise pytest.UsageError("no host-tests.json here: run from a build folder "
                                "(cd build && python3 -m pytest ../tests/hosts), or give --build BUILD")
    config.knar_paths = paths
    build.use(paths)


def pytest_generate_tests(metafunc):
    """`program`: each of the plug-in's programs, by its name, as knar reads
    them from the VST3 (the LV2's are the same, in the same order)."""
    if "program" in metafunc.fixturenames:
        programs = facts_for(metafunc.config, metafunc.config.knar_paths.vst3).programs
        metafunc.parametrize("program", list(enumerate(programs)), ids=programs)


def pytest_sessionfinish(session, exitstatus):
    """Every test skipped, or every module (which leaves none collected):
    the status CTest takes for a skip."""
    status = session.config.getoption("skip_exit_status")
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    if status and exitstatus in (pytest.ExitCode.OK, pytest.ExitCode.NO_TESTS_COLLECTED) and reporter is not None:
        if reporter.stats.get("skipped") and not reporter.stats.get("passed"):
            session.exitstatus = status


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A failed test's report carries the end of each log its fixtures kept,
    and names every file kept with them (renders, pictures)."""
    outcome = yield
    report = outcome.get_result()
    if not report.failed:
        return

    kept = []
    for node in item.listchain():
        logs = node.stash.get(LOGS, None)
        for title, path in logs.entries if logs else []:
            kept.append(f"{title}: {path}")
            if path.suffix == ".log" and path.is_file():
                lines = path.read_text(errors="replace").splitlines()
                report.sections.append((f"{title} (last 40 of {len(lines)} lines)", "\n".join(lines[-40:])))
    if kept:
        report.sections.append(("files kept", "\n".join(kept)))


def _logs(request):
    logs = request.node.stash.get(LOGS, None)
    if logs is None:
        logs = request.node.stash[LOGS] = Logs()
    return logs


@pytest.fixture(scope="session")
def paths(request):
    return request.config.knar_paths


@pytest.fixture(scope="session")
def knar(paths):
    return Knar(paths.knar)


@pytest.fixture(scope="session")
def vst3_facts(request, paths):
    return facts_for(request.config, paths.vst3)


@pytest.fixture(scope="session")
def lv2_facts(request, paths):
    return facts_for(request.config, paths.lv2)


@pytest.fixture
def logs(request):
    return _logs(request)


@pytest.fixture
def processes(request, tmp_path):
    """The test's processes, ended when it ends."""
    group = Processes(tmp_path, _logs(request))
    yield group
    group.close()


@pytest.fixture(scope="module")
def module_processes(request, tmp_path_factory):
    """Processes that the tests of one module share (a host started once)."""
    group = Processes(tmp_path_factory.mktemp(request.module.__name__), _logs(request))
    yield group
    group.close()


@pytest.fixture(scope="session")
def session_processes(request, tmp_path_factory):
    group = Processes(tmp_path_factory.mktemp("session"), _logs(request))
    yield group
    group.close()


@pytest.fixture(scope="session")
def demo_signal(knar, tmp_path_factory):
    """knar's demo material (8 s of stereo at 48 kHz), the signal the hosts play."""
    return knar.demo_signal(tmp_path_factory.mktemp("signal"))


def _xvfb(processes, size):
    """Xvfb on a display of its own (WIDTHxHEIGHT, 24-bit), started by
    `processes`: the display's name once it takes clients."""
    if shutil.which("Xvfb") is None:
        pytest.skip("Xvfb is not installed (scripts/install-deps.sh --tests)")

    read_end, write_end = os.pipe()
    try:
        processes.start(f"Xvfb-{size}", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size}x24",
                                          "-nolisten", "tcp"], pass_fds=(write_end,))
    finally:
        os.close(write_end)

    # Xvfb writes its display's number once it takes clients.
    deadline = Deadline(30, "Xvfb to take clients")
    number = b""
    with os.fdopen(read_end, "rb", buffering=0) as pipe:
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([pipe], [], [], deadline.remaining())
            if not ready:
                deadline.fail()
            chunk = pipe.read(16)
            if not chunk:
                deadline.fail("Xvfb ended")
            number += chunk

    return f":{number.decode().strip()}"


@contextlib.contextmanager
def _on_display(name):
    """DISPLAY, with GTK told that there is no desktop session: settings in
    memory, no accessibility bus."""
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("DISPLAY", name)
        patch.setenv("GSETTINGS_BACKEND", "memory")
        patch.setenv("NO_AT_BRIDGE", "1")
        yield name


@pytest.fixture(scope="session")
def display(session_processes):
    """An X display of the run's own (Xvfb, 1280 x 800, 24-bit), as DISPLAY."""
    with _on_display(_xvfb(session_processes, "1280x800")) as name:
        yield name


@pytest.fixture(scope="module")
def large_display(module_processes):
    """An X display of the module's own, 2560 x 1600, as DISPLAY while the
    module's tests run: room for a host drawn at twice its size (and for the
    windows it opens at that size)."""
    with _on_display(_xvfb(module_processes, "2560x1600")) as name:
        yield name


class PrivateHome:
    """HOME in the test's folder, so that a host's settings, plug-in caches and
    the user's own plug-ins are neither used nor touched; the XDG folders in
    it."""

    def __init__(self, folder, patch):
        self.path = Path(folder) / "home"
        self.patch = patch
        for sub in (".lv2", ".vst3", ".config", ".local/share", ".cache"):
            (self.path / sub).mkdir(parents=True, exist_ok=True)
        patch.setenv("HOME", str(self.path))
        patch.setenv("XDG_CONFIG_HOME", str(self.path / ".config"))
        patch.setenv("XDG_DATA_HOME", str(self.path / ".local/share"))
        patch.setenv("XDG_CACHE_HOME", str(self.path / ".cache"))

    def install(self, bundle):
        """A copy of the bundle in ~/.lv2 or ~/.vst3 (a CLAP, one file on
        Linux, in ~/.clap), as a user installs it."""
        folder = self.path / (bundle.suffix if bundle.suffix in (".lv2", ".clap") else ".vst3")
        folder.mkdir(exist_ok=True)
        target = folder / bundle.name
        if bundle.is_dir():
            shutil.copytree(bundle, target, symlinks=True)
        else:
            shutil.copy2(bundle, target)
        return target

    def link_lv2(self, bundle):
        (self.path / ".lv2" / Path(bundle).name).symlink_to(bundle)

    def only_own_lv2(self):
        """LV2_PATH: ~/.lv2 alone, so that no bundle of the machine stands in."""
        self.patch.setenv("LV2_PATH", str(self.path / ".lv2"))


@pytest.fixture
def home(tmp_path, monkeypatch):
    return PrivateHome(tmp_path, monkeypatch)


@pytest.fixture(scope="module")
def module_home(tmp_path_factory, request):
    with pytest.MonkeyPatch.context() as patch:
        yield PrivateHome(tmp_path_factory.mktemp(request.module.__name__ + "-home"), patch)

