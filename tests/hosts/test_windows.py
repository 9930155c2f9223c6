"""The Windows build (scripts/windows.sh --test) proven under 64-bit Wine
against this Linux build, in a fresh Wine prefix of the test's, on the zip's
own (stripped) binaries:

- the binaries import Windows' own DLLs only, and hold no aligned 32-byte AVX move;
- the VST3 SDK's validator (its Windows build, KNAR_VST3_VALIDATOR_EXE;
  skipped in one line without it): 0 failed;
- `knar.exe info` shows what `knar info` shows on Linux;
- `knar.exe info` of the CLAP shows what `knar info` shows of Linux's CLAP;
- `knar.exe render` writes the same bytes as `knar render` over a table of
  rates, channel counts, file formats and settings, through the shipped VST3
  (the AVX2/FMA kernel on this CPU) and the test-only one on the plain kernel,
  and through the shipped CLAP at the parameters' extremes;
- the editor drawn by `knar.exe snapshot` shows the Linux picture's landmarks;
- the installer installs silently (the CLAP where CLAP hosts look),
  `knar.exe` finds the installed bundle, and
  the uninstaller leaves nothing behind."""

import filecmp
import json
import os
import re
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

from knarhosts import audio, xtools
from knarhosts import build
from knarhosts.build import facts_for, without_bundle
from knarhosts.processes import run
from knarhosts.system import require_built, require_tools, skip_module

TEST = "the Windows test"


def missing(why):
    """Skips the module, saying why; fails it where the Windows leg has just
    been built (scripts/test.sh sets KNAR_WINDOWS_LEG=1): there a missing part
    is the build's fault."""
    if os.environ.get("KNAR_WINDOWS_LEG") == "1":
        pytest.fail(f"{TEST}: {why}", pytrace=False)
    skip_module(TEST, why)


require_tools(TEST, "wine", "wineserver", "x86_64-w64-mingw32-objdump", "Xvfb")
require_built(TEST, "plain_vst3", "clap")

# The Windows build's staged package (the zip's folder), which
# scripts/windows.sh --test makes, with the plain-kernel VST3 beside it.
PACKAGE = f"ZUV-KNAR-{build.current().version}-windows-x64"
WINDOWS_BUILD = build.current().windows_build
if WINDOWS_BUILD is None or not (WINDOWS_BUILD / "dist" / PACKAGE / "knar.exe").is_file():
    missing(f"no Windows build in {WINDOWS_BUILD} (scripts/windows.sh --test builds it)")
PLAIN = WINDOWS_BUILD / "plugin/KnarPlainKernel_artefacts/Release/VST3" / build.current().plain_vst3.name
if not PLAIN.is_dir():
    missing("the Windows build has no plain-kernel VST3 (scripts/windows.sh --test)")
if not (WINDOWS_BUILD / "dist" / PACKAGE / build.current().clap.name).is_file():
    missing(f"the Windows build's package holds no CLAP ({build.current().clap.name})")

WINE_SECONDS = 300
SYSTEM_DLLS = {"ADVAPI32", "COMDLG32", "DXGI", "GDI32", "IMM32", "KERNEL32", "MSVCRT", "OLE32", "OLEAUT32",
               "SHELL32", "SHLWAPI", "USER32", "VERSION", "WININET", "WINMM", "WS2_32", "WSOCK32", "RPCRT4", "UUID",
               "D2D1", "DWRITE", "DWMAPI", "OPENGL32", "CRYPT32", "BCRYPT"}
RATES = [44100, 48000, 96000]
CHANNELS = [1, 2]
FILE_FORMATS = ["wav", "flac"]
KERNELS = ["avx2", "plain"]
# The CLAP renders the VST3's samples (a test of the Linux build's): under
# Wine it is rendered at the settings that reach the parameters' ends.
CLAP_SETTINGS = ["fastest", "slowest"]


def settings(facts):
    """knar render's options: each program, and every parameter at the fast
    and at the slow end of its range."""
    p = facts.parameter
    hard = dict(threshold=p("threshold").min, ratio=p("ratio").max, makeup=p("makeup").max)
    fastest = dict(hard, attack=p("attack").min, release=p("release").min, mix=p("mix").max)
    slowest = dict(hard, attack=p("attack").max, release=p("release").max, mix=p("mix").middle)
    table = [(f"program {i}", ["--program", str(i)]) for i in range(len(facts.programs))]
    for label, values in (("fastest", fastest), ("slowest", slowest)):
        table.append((label, [a for i, v in values.items() for a in ("--set", f"{i}={v:g}")]))
    return table


def inputs():
    return [f"{rate}-{channels}ch.{fmt}" for rate in RATES for channels in CHANNELS for fmt in FILE_FORMATS]


def pytest_generate_tests(metafunc):
    if "render_case" in metafunc.fixturenames:
        table = settings(facts_for(metafunc.config, metafunc.config.knar_paths.vst3))
        metafunc.parametrize("render_case", [(name, label) for name in inputs() for label, _ in table],
                             ids=[f"{name}-{label}" for name in inputs() for label, _ in table])


def winpath(path):
    """A path of this machine as Wine's Windows programs see it (drive Z: is /)."""
    return "Z:" + os.path.realpath(path).replace("/", "\\")


@pytest.fixture(scope="module")
def windows(paths):
    """The Windows build's knar.exe and VST3 (as the zip holds them), its
    installer and its plain-kernel VST3."""
    stage = WINDOWS_BUILD / "dist" / PACKAGE
    return {"knar": stage / "knar.exe", "bundle": stage / paths.vst3.name, "plain": PLAIN,
            "clap": stage / paths.clap.name, "setup": paths.dist / f"{PACKAGE}-setup.exe",
            "bundle_name": paths.vst3.name, "clap_name": paths.clap.name}


@pytest.fixture(scope="module")
def wine(windows, tmp_path_factory):
    """A Wine of the test's own: a fresh "machine" for the installer, UTF-8
    arguments whatever the caller's locale (Wine hands them on as UTF-16)."""
    prefix = tmp_path_factory.mktemp("wine") / "prefix"
    with pytest.MonkeyPatch.context() as patch:
        for name, value in dict(WINEPREFIX=str(prefix), WINEARCH="win64", WINEDEBUG="-all",
                                WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8").items():
            patch.setenv(name, value)
        try:
            run(["wineboot", "--init"], WINE_SECONDS, what="wineboot --init", check=False)
            run(["wineserver", "-w"], WINE_SECONDS, what="Wine's first start to settle")
            yield prefix
        finally:
            run(["wineserver", "-k"], 60, what="wineserver -k", check=False)


def win(*argv, seconds=WINE_SECONDS, check=True):
    """A Windows program under Wine; its output without carriage returns."""
    result = run(["wine", *argv], seconds, what=f"wine {Path(argv[0]).name}", check=check)
    return result.stdout.replace("\r", ""), result.returncode


def binaries(windows):
    return {"knar.exe": windows["knar"],
            "the VST3": windows["bundle"] / "Contents/x86_64-win" / windows["bundle_name"],
            "the CLAP": windows["clap"]}


@pytest.mark.parametrize("binary", ["knar.exe", "the VST3", "the CLAP"])
def test_imports_windows_own_dlls_only(binary, windows):
    dump = run(["x86_64-w64-mingw32-objdump", "-p", binaries(windows)[binary]], 120, what="objdump -p").stdout
    imports = re.findall(r"^\s*DLL Name: (\S+)$", dump, re.MULTILINE)
    others = [dll for dll in imports if dll.upper().removesuffix(".DLL") not in SYSTEM_DLLS]
    assert imports and not others, f"{binary} imports beyond Windows' own DLLs: {others} (all: {imports})"


@pytest.mark.parametrize("binary", ["knar.exe", "the VST3", "the CLAP"])
def test_holds_no_aligned_32_byte_avx_move(binary, windows):
    """GCC bug 54412: Windows aligns the stack to 16 bytes, and an aligned
    32-byte AVX move to a spilled value faults. The toolchain makes the
    assembler emit only unaligned ones."""
    code = run(["x86_64-w64-mingw32-objdump", "-d", "--no-show-raw-insn", binaries(windows)[binary]], 300,
               what="objdump -d").stdout
    wide = len(re.findall(r"%ymm", code))
    aligned = len(re.findall(r"vmov(aps|apd|dqa|dqa32|dqa64)\s.*%ymm", code))
    assert wide > 0, f"{binary} holds no instruction on ymm registers: not the AVX2 build"
    assert aligned == 0, f"{binary} holds {aligned} aligned 32-byte AVX moves ({wide} on ymm registers)"


def test_vst3_sdk_validator(windows, wine, tmp_path):
    validator = os.environ.get("KNAR_VST3_VALIDATOR_EXE", "")
    if not validator:
        pytest.skip("KNAR_VST3_VALIDATOR_EXE does not name the validator's Windows build")
    output, status = win(validator, "-e", winpath(windows["bundle"]), seconds=900, check=False)
    (tmp_path / "validator.log").write_text(output)
    results = re.findall(r"^Result: \d+ tests passed, \d+ tests failed", output, re.MULTILINE)
    failures = [line for line in output.splitlines() if re.match(r"^\[?(Failed|Error)|FAILED", line)]
    assert status == 0 and results and results[-1].endswith(" 0 tests failed"), \
        f"vst3-validator.exe: {results[-1] if results else 'no result line'}\n" + "\n".join(failures[:40])


def test_knar_exe_info_shows_what_knar_info_shows(windows, wine, knar, paths):
    shown, _ = win(windows["knar"], "info", winpath(windows["bundle"]))
    assert without_bundle(shown) == without_bundle(knar.info_text(paths.vst3))


def test_knar_exe_info_shows_the_clap_as_knar_info_shows_it(windows, wine, knar, paths):
    shown, _ = win(windows["knar"], "info", winpath(windows["clap"]))
    assert without_bundle(shown) == without_bundle(knar.info_text(paths.clap))


def test_knar_exe_info_json_holds_the_facts_knar_reads_on_linux(windows, wine, vst3_facts):
    shown, _ = win(windows["knar"], "info", winpath(windows["bundle"]), "--json")
    facts = json.loads(shown[shown.index("{"):])
    linux = dict(vst3_facts.data)
    for data in (facts, linux):
        data.pop("bundle")
    assert facts == linux


@pytest.fixture(scope="module")
def renders(windows, wine, paths, knar, vst3_facts, tmp_path_factory):
    """Each input through each setting and kernel on both systems, the
    renders two at a time (the machine's cores): (input, setting label,
    kernel) -> (Linux's file, Windows' file)."""
    work = tmp_path_factory.mktemp("renders")
    for folder in ("in", "linux", "windows"):
        (work / folder).mkdir()
    for name in inputs():
        rate, channels = name.split("-")[0], name.split("-")[1][0]
        run([paths.test_signal, work / "in" / name, rate, channels], 60, what="knar_test_signal")

    bundles = {"avx2": (paths.vst3, windows["bundle"]), "plain": (paths.plain_vst3, windows["plain"]),
               "clap": (paths.clap, windows["clap"])}
    jobs, files = [], {}
    for name in inputs():
        for index, (label, options) in enumerate(settings(vst3_facts)):
            for kernel, (linux_bundle, windows_bundle) in bundles.items():
                if kernel == "clap" and label not in CLAP_SETTINGS:
                    continue
                out = f"{name.replace('.', '-')}-s{index}-{kernel}.wav"
                source = work / "in" / name
                files[name, label, kernel] = (work / "linux" / out, work / "windows" / out)
                jobs.append([knar.executable, "render", source, work / "linux" / out, *options,
                             "--bundle", linux_bundle])
                jobs.append(["wine", windows["knar"], "render", winpath(source), winpath(work / "windows" / out),
                             *options, "--bundle", winpath(windows_bundle)])

    def render(argv):
        return run(argv, WINE_SECONDS, what="a render", check=False)

    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        failed = [r for r in pool.map(render, jobs) if r.returncode != 0]
    return files, failed


def test_render_is_the_same_bytes_as_on_linux(render_case, renders):
    files, failed = renders
    name, label = render_case
    for kernel in KERNELS + (["clap"] if label in CLAP_SETTINGS else []):
        linux, windows = files[name, label, kernel]
        assert linux.is_file() and linux.stat().st_size > 0, f"knar render wrote no {linux.name}"
        assert windows.is_file(), f"knar.exe render wrote no {windows.name}" + \
            "".join(f"\n{' '.join(r.args[-6:])}: {r.stdout[-300:]}{r.stderr[-300:]}" for r in failed[:3])
        if not filecmp.cmp(linux, windows, shallow=False):
            audio.assert_same(windows, linux, f"Linux's render ({kernel} kernel)")
            raise AssertionError(f"{windows} holds Linux's samples but not its bytes ({kernel} kernel)")


def test_the_two_kernels_told_apart_by_their_output(renders):
    """Or the table could not tell which kernel ran."""
    files, _ = renders
    cases = {(name, label) for name, label, _ in files}
    differ = [case for case in cases if not filecmp.cmp(files[case + ("avx2",)][0], files[case + ("plain",)][0],
                                                        shallow=False)]
    assert differ, "the plain and the AVX2/FMA kernel rendered the same bytes everywhere"


def test_file_names_beyond_the_ansi_code_page(windows, wine, knar, paths, tmp_path):
    """File names in any language, with spaces, as a Windows user's may be:
    knar.exe takes its arguments in UTF-16."""
    source = tmp_path / "prise de son é ü 日本.wav"
    run([paths.test_signal, source, 44100, 1], 60, what="knar_test_signal")
    expected = knar.render(source, tmp_path / "linux.wav", "--program", "0", bundle=paths.vst3)
    output = tmp_path / "sortie é 日本.wav"
    win(windows["knar"], "render", winpath(source), winpath(output), "--program", "0",
        "--bundle", winpath(windows["bundle"]), check=False)
    assert output.is_file(), f"knar.exe did not render \"{source.name}\" into \"{output.name}\""
    assert filecmp.cmp(expected, output, shallow=False), f"{output.name} differs from Linux's render"


def test_editor_drawn_under_wine_shows_the_landmarks(windows, wine, display, knar, paths, vst3_facts, logs,
                                                     tmp_path):
    threshold = vst3_facts.parameter("threshold").middle
    options = ["--set", f"threshold={threshold:g}", "--signal", "-8"]
    reference = tmp_path / "linux.png"
    knar("snapshot", reference, *options)
    picture = tmp_path / "windows.png"
    win(windows["knar"], "snapshot", winpath(picture), *options, check=False)
    assert picture.is_file(), "knar.exe snapshot wrote no picture"
    logs.add("the editor drawn under Wine", picture)
    xtools.assert_landmarks(paths.landmarks, reference, picture, logs)


# The installer, silently, then the installed knar.exe, then the uninstaller:
# in this order, on the one Wine prefix.

@pytest.fixture(scope="module")
def installed(windows, wine, vst3_facts):
    """Where the installer puts the bundle and knar.exe (the folders every
    VST3 host looks in, and the vendor's), and its installed-programs entry."""
    drive = wine / "drive_c"
    places = {"bundle": drive / "Program Files/Common Files/VST3" / windows["bundle_name"],
              "clap": drive / "Program Files/Common Files/CLAP" / windows["clap_name"],
              "folder": drive / "Program Files" / vst3_facts.data["vendor"] / "KNAR",
              "key": "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + vst3_facts.data["name"]}
    _, status = win(windows["setup"], "/S", check=False)
    run(["wineserver", "-w"], WINE_SECONDS, what="the installer to end")
    return places, status


def test_setup_installs_silently_and_registers_its_version(installed, windows, paths):
    places, status = installed
    expected = [places["bundle"] / "Contents/x86_64-win" / windows["bundle_name"], places["clap"],
                places["folder"] / "knar.exe",
                places["folder"] / "uninstall.exe", places["folder"] / "README.txt",
                places["folder"] / "licences/LICENCES.txt"]
    assert status == 0, f"setup /S: exit status {status}"
    assert [f for f in expected if not f.is_file()] == []
    registered, _ = win("reg", "query", places["key"], "/v", "DisplayVersion", check=False)
    assert re.search(rf"REG_SZ\s+{re.escape(paths.version)}$", registered, re.MULTILINE), \
        f"the installed-programs entry: {registered}"


def test_installed_knar_exe_finds_the_installed_bundle(installed, knar, paths, windows):
    places, _ = installed
    shown, _ = win(places["folder"] / "knar.exe", "info", check=False)
    assert f"bundle     C:\\Program Files\\Common Files\\VST3\\{windows['bundle_name']}" in shown, shown
    assert without_bundle(shown) == without_bundle(knar.info_text(paths.vst3))


def test_uninstaller_leaves_nothing(installed, wine):
    places, _ = installed
    _, status = win(places["folder"] / "uninstall.exe", "/S", check=False)
    run(["wineserver", "-w"], WINE_SECONDS, what="the uninstaller (it runs on from a copy of itself)")
    left = [p for p in (places["bundle"], places["clap"], places["clap"].parent, places["folder"],
                        places["folder"].parent) if p.exists()]
    _, listed = win("reg", "query", places["key"], check=False)
    assert status == 0 and not left and listed != 0, \
        f"uninstall.exe /S (exit status {status}) left {left}" + (" and the installed-programs entry" if listed == 0 else "")
