"""A real host, Ardour 7, headless (its Lua interpreter, ardour7-lua, running
the session scripts in tests/ardour), with the plug-in as a VST3 and as an LV2.

1. For each format: choose a program, change makeup, save, reload; the edit
   survives, in the plug-in's own state that the reloaded session saves (read
   with knar) and in Ardour's own controls: the LV2's control ports read the
   program's values after choosing it, then its values with the new makeup as
   saved and as reloaded, as knar has them; the VST3's controls (normalised)
   read after reloading what they read when saved, with and without the
   session's program reference.
2. The LV2 as Ardour presents it: filed under Compressor, its presets factory
   presets (Ardour refuses to delete them and leaves the bundle as it is), its
   enabled port a switch that is the plug-in's on/off in the processor box, and
   Ardour's controls after each program reading the program's values.
3. Exports of a test signal (also exported alone): through the VST3 and the
   LV2, at the defaults and with each program, equal sample for sample; a
   program's not the defaults'; the LV2's at the defaults equal to `knar
   render`; with the plug-in switched off in Ardour, the signal itself; with an
   automation lane on makeup, not the defaults' export, and where the lane
   stands still, the defaults' export or `knar render --set makeup=...`.

Runs in a private HOME, so the user's own Ardour settings, plug-ins and
plug-in cache are neither used nor touched. Ardour finds the machine's LV2
bundles as it always does (among them LV2's own vocabulary, lv2-dev's, which
names the plug-in classes it files plug-ins under): with LV2_PATH limited to
the test's own folder, Ardour's export died closing the session about one run
in four, with every bundle of the machine rarely."""

import base64
import hashlib
import os
import re
import shutil
import time

import pytest

from knarhosts import audio
from knarhosts.system import dpkg_file, needs

pytestmark = needs("the Ardour test", "ardour7-lua")

FORMATS = ["VST3", "LV2"]
# A program other than the first, which a fresh instance stands at.
CHOSEN_PROGRAM = 3
# The edit made after choosing it, in dB.
EDITED_MAKEUP = 9.0
# Ardour 7's headless export dies now and then by itself (heap corruption
# found as it closes the session after the export; seen with Ardour's own
# a-comp in place of the plug-in and with no plug-in at all): a run that died
# before its export was written is made again, one that died closing after it
# counts.
EXPORT_ATTEMPTS = 3
RUN_SECONDS = 300


class Ardour:
    """ardour7-lua running the session scripts, each run's output kept."""

    def __init__(self, source, work, processes, vst3_facts, lv2_facts):
        self.lua_dir = source / "tests/ardour"
        self.work = work
        self.processes = processes
        self.facts = {"VST3": vst3_facts, "LV2": lv2_facts}
        self.ids = {"VST3": vst3_facts.data["name"], "LV2": lv2_facts.uri}

    def env(self, fmt, session, **variables):
        facts = self.facts.get(fmt, self.facts["VST3"])
        env = dict(os.environ, KNAR_LUA_DIR=str(self.lua_dir), KNAR_SESSION_DIR=str(session),
                   KNAR_SESSION_NAME="knar", KNAR_PLUGIN_TYPE=fmt if fmt in self.ids else "",
                   KNAR_PLUGIN_ID=self.ids.get(fmt, ""),
                   KNAR_PARAMETERS=" ".join(p.id for p in facts.continuous))
        env.update({name: str(value) for name, value in variables.items()})
        return env

    def run(self, script, label, env, attempts=1):
        """The script's output; a run in which Ardour died by a signal is made
        again when `attempts` allow (its session created anew), and one that
        died after printing "exported" counts."""
        for attempt in range(1, attempts + 1):
            if attempts > 1:
                shutil.rmtree(env["KNAR_SESSION_DIR"], ignore_errors=True)
            run = self.processes.run(f"{label}-{attempt}" if attempts > 1 else label,
                                     ["ardour7-lua", self.lua_dir / script], RUN_SECONDS, check=False, env=env)
            status = run.popen.returncode
            output = run.text()
            if status < 0 and attempts > 1 and re.search(r"^exported", output, re.MULTILINE):
                print(f"note: Ardour died with signal {-status} closing {label}, after the export was written")
                return output
            if status >= 0 or attempt == attempts:
                break
            print(f"note: Ardour died with signal {-status} in {label}; run again")

        assert status >= 0, f"Ardour itself died with signal {-status} running {script} ({label}):\n{run.tail()}"
        assert status == 0, f"{script} ({label}) failed ({status}):\n{run.tail()}"
        return output


def printed(output, label):
    """The values a run printed as `LABEL ID VALUE`, by ID."""
    values = {}
    for line in output.splitlines():
        words = line.split()
        if len(words) == 3 and words[0] == label:
            values[words[1]] = float(words[2])
    return values


def lines(output):
    return {" ".join(line.split()) for line in output.splitlines()}


def assert_values(actual, expected, what, ids):
    for parameter_id in ids:
        assert parameter_id in expected, f"{what}: no {parameter_id} to compare with"
        assert parameter_id in actual, f"{what}: Ardour printed no {parameter_id}"
        assert actual[parameter_id] == pytest.approx(expected[parameter_id], abs=0.001), \
            f"{what}: {parameter_id} is {actual[parameter_id]}, expected {expected[parameter_id]}"


@pytest.fixture(scope="module")
def ardour(module_home, module_processes, paths, vst3_facts, lv2_facts, tmp_path_factory):
    scanner = dpkg_file("ardour", "ardour-vst3-scanner")
    if scanner is None:
        pytest.skip("the Ardour test: Ardour 7's VST3 scanner (ardour-vst3-scanner) is not installed "
                    "(scripts/install-deps.sh --tests)")
    vst3 = module_home.install(paths.vst3)
    module_home.install(paths.lv2)
    # The test signal's Lua script and an export preset for Ardour's own
    # 32-bit float broadcast WAV format.
    shutil.copytree(paths.source / "tests/ardour/config", module_home.path / ".config/ardour7", dirs_exist_ok=True)

    # Ardour ignores a cache entry unless the plug-in file is strictly older
    # than the scan, to the second.
    past = time.time() - 5
    for folder, _, files in os.walk(vst3):
        for name in [folder, *(os.path.join(folder, f) for f in files)]:
            os.utime(name, (past, past))
    env = dict(os.environ, LD_LIBRARY_PATH=str(scanner.parent))
    module_processes.run("vst3-scan", [scanner, "-q", "-f", vst3], RUN_SECONDS, env=env)
    return Ardour(paths.source, tmp_path_factory.mktemp("ardour"), module_processes, vst3_facts, lv2_facts)


@pytest.fixture(scope="module")
def knar_values(knar, tmp_path_factory):
    """A program's values as knar has them: (program, makeup or None) -> values."""
    folder = tmp_path_factory.mktemp("programs")
    cache = {}

    def values(program, makeup=None):
        if (program, makeup) not in cache:
            sets = ["--set", f"makeup={makeup:g}"] if makeup is not None else []
            cache[program, makeup] = knar.program_values(folder, program, *sets)
        return cache[program, makeup]

    return values


# 1. Settings kept across a reload.

@pytest.fixture(scope="module")
def sessions(ardour, vst3_facts):
    """Per format, the session created (a program chosen, makeup edited,
    saved) and loaded: the runs' outputs and the state the reloaded session
    saved; for the VST3 also loaded again without the program reference."""
    made = {}

    def session(fmt):
        if fmt not in made:
            folder = ardour.work / f"session-{fmt}"
            facts = ardour.facts[fmt]
            makeup = facts.parameter("makeup")
            value = makeup.normalised(EDITED_MAKEUP) if fmt == "VST3" else EDITED_MAKEUP
            env = ardour.env(fmt, folder, KNAR_PROGRAM=facts.programs[CHOSEN_PROGRAM], KNAR_MAKEUP=f"{value:.9g}")
            runs = {"create": ardour.run("create-session.lua", f"create-{fmt}", env),
                    "load": ardour.run("load-session.lua", f"load-{fmt}", env)}
            state = saved_state(fmt, folder)
            if fmt == "VST3":
                # The same session without its program reference: the state block alone.
                session_file = folder / "knar.ardour"
                text = re.sub(r' last-preset-(uri|label)="[^"]*"', "", session_file.read_text())
                session_file.write_text(text)
                runs["reload"] = ardour.run("load-session.lua", f"reload-{fmt}", env)
            made[fmt] = (runs, state)
        return made[fmt]

    return session


def saved_state(fmt, folder):
    """The plug-in's own state as the session saved it: for the VST3 a VST3
    preset in base64 inside the session file, for the LV2 its state.ttl."""
    if fmt == "VST3":
        chunk = re.search(r"<chunk>([^<]*)<", (folder / "knar.ardour").read_text())
        assert chunk, "the VST3's session holds no state chunk"
        state = folder / "vst3.state"
        state.write_bytes(base64.b64decode(chunk.group(1)))
        return state
    found = sorted((folder / "plugins").rglob("state.ttl"))
    assert found, "the LV2's session holds no state.ttl"
    return found[0]


@pytest.mark.parametrize("fmt", FORMATS)
def test_plugin_state_after_reloading_keeps_the_edit(fmt, sessions, knar, knar_values, vst3_facts):
    _, state = sessions(fmt)
    ids = [p.id for p in vst3_facts.continuous]
    assert_values(knar.state_values(state), knar_values(CHOSEN_PROGRAM, EDITED_MAKEUP),
                  f"{fmt}: the plug-in's state after reloading", ids)


def test_vst3_makeup_as_saved_in_ardours_control(sessions, vst3_facts):
    runs, _ = sessions("VST3")
    expected = vst3_facts.parameter("makeup").normalised(EDITED_MAKEUP)
    assert printed(runs["create"], "saved")["makeup"] == pytest.approx(expected, abs=0.001)


@pytest.mark.parametrize("run", ["load", "reload"], ids=["reloaded", "reloaded without the program reference"])
def test_vst3_controls_after_reloading_read_as_saved(run, sessions, vst3_facts):
    runs, _ = sessions("VST3")
    assert_values(printed(runs[run], "loaded"), printed(runs["create"], "saved"),
                  f"VST3: Ardour's controls ({run})", [p.id for p in vst3_facts.continuous])


@pytest.mark.parametrize("run, label, edited", [
    ("create", "program", False),
    ("create", "saved", True),
    ("load", "loaded", True),
], ids=["after choosing the program", "as saved", "after reloading"])
def test_lv2_controls_read_the_plugins_values(run, label, edited, sessions, knar_values, lv2_facts):
    runs, _ = sessions("LV2")
    expected = knar_values(CHOSEN_PROGRAM, EDITED_MAKEUP if edited else None)
    assert_values(printed(runs[run], label), expected, f"LV2: Ardour's controls {label}",
                  [p.id for p in lv2_facts.continuous])


# 2. The LV2 as Ardour presents it (the bundle in ~/.lv2 is writable, as a
# user's own install is).

@pytest.fixture(scope="module")
def lv2_presented(ardour, module_home, paths, lv2_facts):
    manifest = module_home.path / ".lv2" / paths.lv2.name / "manifest.ttl"
    before = hashlib.md5(manifest.read_bytes()).hexdigest()
    env = ardour.env("LV2", ardour.work / "session-lv2-facts", KNAR_PROGRAMS="\n".join(lv2_facts.programs))
    output = ardour.run("lv2-facts.lua", "lv2-facts", env)
    return output, before, hashlib.md5(manifest.read_bytes()).hexdigest()


def test_lv2_filed_under_its_class(lv2_presented, lv2_facts):
    """Ardour files it under the LV2 class's label, as knar (JUCE's LV2
    hosting) reads it: Compressor."""
    assert f"category {lv2_facts.data['category']}" in lines(lv2_presented[0])


def test_lv2_program_is_a_factory_preset(program, lv2_presented):
    assert f"preset-user false {program[1]}" in lines(lv2_presented[0])


def test_lv2_factory_preset_is_not_deleted(lv2_presented):
    output, before, after = lv2_presented
    assert "after-removing present" in lines(output), "Ardour deleted a factory preset"
    assert after == before, "Ardour rewrote the installed bundle's manifest.ttl"


def test_lv2_enabled_port_is_the_plugins_switch_in_ardour(lv2_presented, lv2_facts):
    """A switch, and the plug-in's on/off in the processor box: switching the
    plug-in off writes 0 to the port and keeps it running (its own bypass then
    passes the signal); 0 written to the port shows as the plug-in switched off."""
    shown = lines(lv2_presented[0])
    for expected in (f"switch {lv2_facts.port(lv2_facts.switch.symbol)['name']} toggled true",
                     "switched-off port 0.0 enabled false active true",
                     "switched-on port 1.0 enabled true active true",
                     "port-0 enabled false"):
        assert expected in shown, f"no line '{expected}' in Ardour's output"


def test_lv2_controls_after_each_program(program, lv2_presented, knar_values, lv2_facts):
    index, _ = program
    assert_values(printed(lv2_presented[0], f"program-{index}"), knar_values(index),
                  f"LV2: Ardour's controls after choosing '{program[1]}'", [p.id for p in lv2_facts.continuous])


# 3. Exports of the test signal.

@pytest.fixture(scope="module")
def exports(ardour, vst3_facts):
    """export(name, format, program=None, switched_off=False, lane=None): the
    WAV Ardour exported of the signal through the format ("none": the signal
    alone), made once."""
    made = {}

    def export(name, fmt, program=None, switched_off=False, lane=None):
        if name not in made:
            folder = ardour.work / f"export-{name}"
            programs = vst3_facts.programs
            via = next((p for p in programs[1:] if p != program), "") if program else ""
            env = ardour.env(fmt, folder, KNAR_EXPORT_NAME=name, KNAR_EXPORT_DIR=folder,
                             KNAR_PROGRAM=program or "", KNAR_VIA_PROGRAM=via,
                             KNAR_SWITCHED_OFF="yes" if switched_off else "", KNAR_MAKEUP_LANE=lane or "")
            output = ardour.run("export-session.lua", f"export-{name}", env, attempts=EXPORT_ATTEMPTS)
            files = sorted(folder.glob(f"{name}.wav")) + sorted(folder.glob(f"{name}_*.wav"))
            assert files, f"Ardour wrote no export {name} into {folder}"
            made[name] = (files[0], output)
        return made[name][0]

    export.output = lambda name: made[name][1]
    return export


@pytest.fixture(scope="module")
def signal(exports):
    return exports("signal", "none")


@pytest.fixture(scope="module")
def installed_lv2(module_home, paths):
    return module_home.path / ".lv2" / paths.lv2.name


def test_exports_at_the_defaults_lv2_equals_vst3(exports):
    audio.assert_same(exports("defaults-LV2", "LV2"), exports("defaults-VST3", "VST3"), "the VST3's export")


def test_exports_with_a_program_lv2_equals_vst3(program, exports):
    name = program[1].replace(" ", "-")
    vst3 = exports(f"{name}-VST3", "VST3", program[1])
    assert audio.differ(vst3, exports("defaults-VST3", "VST3")), \
        f"the export with '{program[1]}' is the defaults' export: the program was not applied"
    audio.assert_same(exports(f"{name}-LV2", "LV2", program[1]), vst3, "the VST3's export")


def test_lv2_export_at_the_defaults_equals_knar_render(exports, signal, knar, installed_lv2, tmp_path):
    expected = knar.render(signal, tmp_path / "knar-defaults.wav", bundle=installed_lv2)
    audio.assert_same(exports("defaults-LV2", "LV2"), expected, "knar render of the signal")


@pytest.mark.parametrize("fmt", FORMATS)
def test_export_switched_off_in_ardour_is_the_signal(fmt, exports, signal):
    audio.assert_same(exports(f"off-{fmt}", fmt, switched_off=True), signal, "the test signal itself")


# The makeup lane: its first value (the default) up to 2 s, 12 dB from 2.01 s
# to 3.5 s, down to 6 dB at 4 s and 6 dB to the end. Ardour passes it on once
# per cycle (1024 samples): the LV2's sound leaves a stretch where the lane
# stands still with the next cycle after the lane moves, the VST3's with the
# cycle the move falls in, so the two exports differ around the moves.
# Compared where the lane stands still, clear of its points by 0.1 s and of the
# plug-in's own makeup ramp: (makeup in dB or None for the default, from, to).
LANE_HIGH, LANE_LOW = 12.0, 6.0
LANE_STRETCHES = [(None, 1.0, 1.9), (LANE_HIGH, 2.5, 3.4), (LANE_LOW, 4.5, 5.0)]


def lane_points(facts, fmt):
    makeup = facts.parameter("makeup")
    points = [(0, makeup.default), (2, makeup.default), (2.01, LANE_HIGH), (3.5, LANE_HIGH), (4, LANE_LOW),
              (5, LANE_LOW)]
    value = makeup.normalised if fmt == "VST3" else float
    return " ".join(f"{seconds:g}:{value(db):.9g}" for seconds, db in points)


@pytest.mark.parametrize("fmt", FORMATS)
def test_export_with_a_makeup_lane_differs_from_the_defaults(fmt, exports, vst3_facts):
    lane = lane_points(vst3_facts, fmt)
    exported = exports(f"lane-{fmt}", fmt, lane=lane)
    assert f"lane {len(lane.split())} points" in lines(exports.output(f"lane-{fmt}")), \
        "Ardour did not take the lane's points"
    assert audio.differ(exported, exports(f"defaults-{fmt}", fmt)), "the same audio as without the lane"


@pytest.mark.parametrize("makeup, start, end", LANE_STRETCHES, ids=["default", "high", "low"])
@pytest.mark.parametrize("fmt", FORMATS)
def test_export_with_a_makeup_lane_where_it_stands_still(fmt, makeup, start, end, exports, signal, knar,
                                                         installed_lv2, vst3_facts, tmp_path):
    exported = exports(f"lane-{fmt}", fmt, lane=lane_points(vst3_facts, fmt))
    if makeup is None:
        expected, what = exports(f"defaults-{fmt}", fmt), "the export without the lane"
    else:
        expected = knar.render(signal, tmp_path / "knar.wav", "--set", f"makeup={makeup:g}", bundle=installed_lv2)
        what = f"knar render --set makeup={makeup:g}"
    audio.assert_same(exported, expected, what, seconds=(start, end))
