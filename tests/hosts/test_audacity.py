"""A real host, Audacity 3.2 (Debian's build hosts LV2 but not VST3, so the
LV2 is what its users get), on an X display of the test's, with a private HOME,
driven through its scripting module.

1. Audacity's own plug-in scan (its validator instantiates each new plug-in
   in a child process) registers the LV2 as valid and enabled, with no help.
2. Applied to a test signal on a fresh import each time and exported as 32-bit
   float WAV, the effect equals `knar render` of the same signal, sample for
   sample: at its defaults; with user presets stored as Audacity stores them
   and chosen by the effect command's Use_Preset="User Preset:NAME" (one with
   Enabled, the plug-in's bypass inverted, at 0); with each factory preset,
   chosen by Use_Preset="Factory Preset:LABEL", against `knar render
   --program N`. A factory preset leaves Enabled as it was.
3. Audacity's record of the effect's factory defaults keys its parameters by
   the control ports' names, with the ports' defaults.

Audacity 3.2's scripting takes no parameters for an LV2 effect: its command
list (GetInfo) shows none for any LV2 effect, and "ZuvKnar: Ratio=8" answers
OK and applies the settings the effect had. A preset is the one way to an LV2
effect's settings in a script."""

import pytest

from knarhosts import audio
from knarhosts.audacity import Audacity, running_audacity, skip_unless_installed
from knarhosts.build import facts_for, settings_options

# A setting that is heard, by the plug-in's parameter IDs.
FIRM = dict(threshold=-30, ratio=8, attack=1, release=300, makeup=6, mix=50)


def ends(facts):
    """Every parameter at an end of its range. Attack's minimum is not among
    them: Audacity 3.2 refuses a value below a port's minimum, which it holds
    as a float (0.100000001), and it reads "0.1" as a double, so a preset with
    the minimum does not load."""
    p = facts.parameter
    return dict(threshold=p("threshold").min, ratio=p("ratio").max, attack=p("attack").max,
                release=p("release").min, makeup=p("makeup").max, mix=p("mix").max)


def user_presets(facts):
    """The user presets the cases choose, by the plug-in's values."""
    return {"Bypassed": dict(FIRM, bypass=1), "Firm": dict(FIRM, bypass=0), "Ends": dict(ends(facts), bypass=0)}


def cases(facts):
    """(label, the effect command's arguments, knar render's options), in
    order: Audacity keeps the effect's last settings from one command to the
    next, and a factory preset holds no Enabled (it leaves the bypass as it is)."""
    presets = user_presets(facts)
    last = len(facts.programs) - 1

    def user(name):
        return f"the user preset {name}", f'Use_Preset="User Preset:{name}"', settings_options(presets[name])

    def factory(index, *options, after=""):
        name = facts.programs[index]
        return f"the factory preset {name}{after}", f'Use_Preset="Factory Preset:{name}"', ["--program", str(index),
                                                                                           *options]

    return [("the effect at its defaults", "", []),
            user("Bypassed"),
            factory(last, "--set", "bypass=1", after=" after the user preset Bypassed, which it leaves bypassed"),
            user("Firm"),
            user("Ends"),
            *(factory(index) for index in range(len(facts.programs)))]


def pytest_generate_tests(metafunc):
    if "case" in metafunc.fixturenames:
        lv2 = metafunc.config.knar_paths.lv2
        table = cases(facts_for(metafunc.config, lv2)) if lv2 else []
        metafunc.parametrize("case", table, ids=[label for label, _, _ in table])


def port_names(facts, values):
    """The plug-in's values (by its parameter IDs) as Audacity keys them: by
    the LV2's control ports' names."""
    return {facts.port(symbol)["name"]: value for symbol, value in facts.port_values(values).items()}


@pytest.fixture(scope="module")
def audacity(display, module_home, module_processes, paths, lv2_facts):
    skip_unless_installed("the Audacity test")
    assert not running_audacity(), "another Audacity of this user is running: its scripting pipe would be shared"
    module_home.install(paths.lv2)
    host = Audacity(module_home, module_processes, lv2_facts.uri)
    entry = host.scan()
    yield host, entry
    host.stop()


@pytest.mark.parametrize("field", ["Valid", "Enabled"])
def test_scan_registers_the_plugin(field, audacity):
    _, entry = audacity
    assert entry is not None, "Audacity's scan did not register the plug-in"
    assert entry.get(field) == "1", f"Audacity's registry: {field}={entry.get(field)}"


@pytest.fixture(scope="module")
def scripted(audacity, lv2_facts):
    """Audacity started again with its scripting module, the user presets
    stored before (Audacity reads its settings when it starts)."""
    host, _ = audacity
    for name, values in user_presets(lv2_facts).items():
        host.store_user_preset(name, port_names(lv2_facts, values))
    host.start_scripted()
    command = host.command_id()
    assert command, f"Audacity lists no effect named {host.entry()['Name']}"
    return host, command


def test_effect_applied_equals_knar_render(case, scripted, knar, demo_signal, module_home, paths, tmp_path):
    host, command = scripted
    label, arguments, options = case
    exported = tmp_path / "audacity.wav"
    host.send(f'Import2: Filename="{demo_signal}"')
    try:
        host.send("SelectAll:")
        host.send(f"{command}: {arguments}")
        host.send(f'Export2: Filename="{exported}" NumChannels=2')
    finally:
        host.send("RemoveTracks:")

    expected = knar.render(demo_signal, tmp_path / "expected.wav", *options,
                           bundle=module_home.path / ".lv2" / paths.lv2.name)
    audio.assert_same(exported, expected, f"knar render {' '.join(options)}")


def test_factory_defaults_are_keyed_by_the_ports_names(scripted, lv2_facts):
    """Written on the effect's first use (the cases above)."""
    host, _ = scripted
    expected = {port["name"].replace(" ", "_"): port["default"] for port in lv2_facts.ports}
    assert host.factory_defaults() == expected
