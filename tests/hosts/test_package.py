"""The Debian package as a user meets it: built from this build
(scripts/package.sh, which checks it with lintian), unpacked into a scratch
root and run from there: the installed knar on the installed VST3 and LV2, and
without a path, where it must find the bundle in the per-user folder; its man
page renders without warnings."""

import os
import shutil
import tempfile
from pathlib import Path

import pytest

from knarhosts.build import without_bundle
from knarhosts.processes import run
from knarhosts.system import require_built, require_tools

require_tools("the Debian package test", "dpkg-deb", "man")
require_built("the Debian package test", "lv2")


@pytest.fixture(scope="module")
def package(paths, module_home, module_processes):
    """The package built from this build: (package.sh's output, the unpacked
    root). The root is outside the build folder: a knar run from inside it
    loads the build's own bundle, not the installed one."""
    with tempfile.TemporaryDirectory(prefix="knar-package-") as work:
        work = Path(work)
        env = dict(os.environ, KNAR_BUILD_DIR=str(paths.build), KNAR_DIST_DIR=str(work / "dist"))
        built = module_processes.run("package.sh", [paths.source / "scripts/package.sh"], 900, env=env)
        debs = list((work / "dist").glob("zuv-knar_*_amd64.deb"))
        assert len(debs) == 1, f"package.sh left {debs} in {work / 'dist'}"
        root = work / "root"
        run(["dpkg-deb", "-x", debs[0], root], 120, what="dpkg-deb -x")
        yield built.text(), root


@pytest.fixture(scope="module")
def installed_knar(package):
    return package[1] / "usr/bin/knar"


def test_lintian_finds_no_errors(package):
    if shutil.which("lintian") is None:
        pytest.skip("lintian is not installed (scripts/install-deps.sh --tests)")
    assert "lintian: no errors" in package[0]


@pytest.fixture(params=["usr/bin/knar", "vst3 binary", "lv2 binary", "lv2 manifest",
                        "usr/share/man/man1/knar.1.gz", "usr/share/doc/zuv-knar/README.md.gz",
                        "usr/share/doc/zuv-knar/copyright"])
def installed_path(request, paths):
    """What the package installs, the bundles by the build's names for them."""
    vst3, lv2 = paths.vst3.name, paths.lv2.name
    return {"vst3 binary": f"usr/lib/vst3/{vst3}/Contents/x86_64-linux/{paths.vst3.stem}.so",
            "lv2 binary": f"usr/lib/lv2/{lv2}/lib{paths.lv2.stem}.so",
            "lv2 manifest": f"usr/lib/lv2/{lv2}/manifest.ttl"}.get(request.param, request.param)


def test_installs(package, installed_path):
    assert (package[1] / installed_path).exists(), f"the package does not install /{installed_path}"


@pytest.mark.parametrize("kind", ["vst3", "lv2"])
def test_installed_knar_shows_the_installed_bundle_as_the_build_shows_its_own(kind, package, installed_knar, paths,
                                                                               knar):
    """What a host sees of the installed bundle is what it sees of the
    build's: the same name, classes, layouts, parameters and programs."""
    built = getattr(paths, kind)
    installed = package[1] / ("usr/lib/vst3" if kind == "vst3" else "usr/lib/lv2") / built.name
    shown = run([installed_knar, "info", installed], 120, what="the installed knar info").stdout
    assert f"bundle     {installed}" in shown
    assert without_bundle(shown) == without_bundle(knar.info_text(built))


def test_installed_knar_without_a_path_loads_the_per_user_bundle(package, installed_knar, module_home, paths,
                                                                   vst3_facts):
    per_user = module_home.install(package[1] / "usr/lib/vst3" / paths.vst3.name)

    version = run([installed_knar, "--version"], 120, what="knar --version").stdout
    assert f"bundle     {per_user}" in version
    assert f"plugin     {vst3_facts.data['name']} {vst3_facts.data['version']} (VST3)" in version

    info = run([installed_knar, "info"], 120, what="knar info").stdout
    assert f"bundle     {per_user}" in info


def test_man_page_renders_without_warnings(package):
    page = package[1] / "usr/share/man/man1/knar.1.gz"
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
    result = run(["man", "--warnings", "-l", page], 120, what="man", env=env, check=False)
    assert result.returncode == 0 and result.stdout.strip(), f"man -l {page} failed: {result.stderr}"
    assert result.stderr == "", f"man page: {result.stderr}"

