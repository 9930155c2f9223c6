"""jalv, LV2's reference host (its console and its GTK front end), on JACK's
dummy backend, headless, with a private HOME, LV2_PATH and JACK server.

1. In real time, beside LV2's example amplifier: the plug-in's cycles are late
   no more often than the amplifier's, within the machine's own noise.
2. A test signal played through it (knar_jack_tap: in step with JACK's cycles,
   the server freewheeling) comes out equal to `knar render` of the same
   signal, sample for sample: at the defaults, with each preset (jalv's console
   command "preset URI"), with values typed into its console ("set SYMBOL
   VALUE") and with values given on its command line (-c SYMBOL=VALUE).
3. jalv.gtk3 saves its state through File > Save; `jalv -l` restores it."""

import time

import pytest

from knarhosts import audio, xtools
from knarhosts.deadline import poll, retry_until, wait_until
from knarhosts.jackserver import JackServer
from knarhosts.jalv import Jalv, knar_expected, play
from knarhosts.system import require_built, require_package_file, require_tools

TEST = "the jalv test"
require_tools(TEST, "jalv", "jalv.gtk3", "jackd", "stdbuf", "xdotool", "Xvfb")
require_built(TEST, "lv2", "jack_tap")
AMPLIFIER = require_package_file(TEST, "lv2-examples", "eg-amp.lv2", "LV2's example amplifier")
AMPLIFIER_URI = "http://lv2plug.in/plugins/eg-amp"
MEASURED_SECONDS = 30


@pytest.fixture(scope="module")
def tap(paths):
    return paths.jack_tap


# 1. Real time: the plug-in and LV2's example amplifier, each alone in a JACK
# server of its own, both on the dummy backend (the same cycles), fed by the
# backend's inputs for 30 s, the late cycles each server reports counted. This
# test comes first: no other JACK server of the test's runs meanwhile.
#
# Measured side by side, both meet the same moments of the machine: a
# neighbour or the scheduler stalling the machine makes both late alike, where
# measured in turns the one whose turn a stall falls in takes the blame. (In
# one graph together, the client that runs second in a cycle is the one a stall
# catches more often, whichever it is.) So the counts follow each other, within
# a margin of four or half the amplifier's count. A measurement that misses it
# is made again, up to three in all.

def measure(processes, lv2_facts, attempt):
    """Late cycles of the plug-in and of the amplifier, side by side, and
    whether the servers had real-time scheduling."""
    servers = {"knar": JackServer(processes, f"rt-knar-{attempt}"), "amp": JackServer(processes, f"rt-amp-{attempt}")}
    try:
        knar = Jalv(processes, servers["knar"], f"knar-{attempt}", lv2_facts.uri)
        amp = Jalv(processes, servers["amp"], f"amp-{attempt}", AMPLIFIER_URI, outputs=1)
        channels = {"knar": lv2_facts.data["buses"]["inputs"][0]["channels"], "amp": 1}
        for name, server in servers.items():
            inputs, _ = server.audio_ports(f"{name}-{attempt}")
            assert len(inputs) == channels[name], f"{name}-{attempt} has audio inputs {inputs}, not {channels[name]}"
            for capture, port in zip(("system:capture_1", "system:capture_2"), inputs):
                server.connect(capture, port)

        time.sleep(2)   # past the connections' own reordering of the graphs
        marks = {name: server.log_length() for name, server in servers.items()}
        time.sleep(MEASURED_SECONDS)
        late = {name: server.late_cycles(f"{name}-{attempt}", marks[name]) for name, server in servers.items()}
        knar.stop()
        amp.stop()
        return late["knar"], late["amp"], servers["knar"].realtime
    finally:
        for server in servers.values():
            server.stop()


def test_late_in_real_time_no_more_often_than_lv2s_example_amplifier(home, paths, lv2_facts, processes):
    home.install(paths.lv2)
    home.link_lv2(AMPLIFIER)
    home.only_own_lv2()

    for attempt in (1, 2, 3):
        late_knar, late_amp, realtime = measure(processes, lv2_facts, attempt)
        margin = max(late_amp // 2, 4)
        scheduling = "real-time scheduling" if realtime else "no real-time scheduling on this machine"
        report = (f"{MEASURED_SECONDS} s of 256-sample cycles at 48 kHz side by side, {scheduling}: "
                  f"{late_knar} late cycles, LV2's example amplifier {late_amp}")
        if late_knar <= late_amp + margin:
            break
        print(f"note: real time: {report}; measuring again")

    print(f"real time: {report}")
    assert late_knar <= late_amp + margin, report


# 2. The signal through jalv, against knar render.


@pytest.fixture(scope="module")
def installed(module_home, paths, lv2_facts):
    """The LV2 in the private ~/.lv2, the one LV2_PATH names."""
    bundle = module_home.install(paths.lv2)
    module_home.only_own_lv2()
    return bundle


@pytest.fixture(scope="module")
def server(module_processes, installed):
    return JackServer(module_processes, "jalv")


def test_loads_with_stereo_ports_and_plays_as_knar_at_the_defaults(server, lv2_facts, installed, tap, knar,
                                                                    demo_signal, processes, tmp_path):
    jalv = Jalv(processes, server, "defaults", lv2_facts.uri)
    inputs, outputs = server.audio_ports("defaults")
    channels = [bus["channels"] for bus in lv2_facts.data["buses"]["inputs"]]
    assert (len(inputs), len(outputs)) == (channels[0], channels[0]), f"jalv's ports: {inputs}, {outputs}"

    played = play(processes, server, tap, "defaults", demo_signal, tmp_path / "played.wav")
    jalv.stop()
    expected = knar_expected(knar, demo_signal, tmp_path / "expected.wav", {}, installed)
    audio.assert_same(played, expected, "knar render at the defaults")


def test_preset(program, server, lv2_facts, installed, tap, knar, demo_signal, processes, tmp_path):
    """Each preset in a fresh instance, which meets the signal at rest (after
    a louder signal a compressor is still releasing for a while)."""
    index, name = program
    client = f"preset-{index}"
    jalv = Jalv(processes, server, client, lv2_facts.uri)
    presets = jalv.presets(len(lv2_facts.programs))
    assert name in presets, f"jalv lists no preset '{name}': {presets}"
    # Saved sessions name a preset by its URI: the plug-in's, then "presetN" from 1.
    assert presets[name] == f"{lv2_facts.uri}:preset{index + 1}", f"'{name}' is {presets[name]}"

    jalv.console(f"preset {presets[name]}", r"^> \w+ = ")
    played = play(processes, server, tap, client, demo_signal, tmp_path / "played.wav")
    jalv.stop()
    expected = knar_expected(knar, demo_signal, tmp_path / "expected.wav", {}, installed, program=index)
    audio.assert_same(played, expected, f"knar render --program {index}")


# Values set in jalv, each in a fresh instance: typed into its console ("set
# SYMBOL VALUE") while it runs, or given on its command line (-c SYMBOL=VALUE),
# set before the plug-in first runs. By the plug-in's own parameter IDs
# (bypass 1 is the LV2's enabled 0).
SET_IN_JALV = [
    pytest.param("console", dict(threshold=-30, ratio=8, attack=2, release=300, makeup=6, mix=70),
                 id="console, all six"),
    pytest.param("console", dict(ratio=20, makeup=12, bypass=1), id="console, bypass over a setting that is heard"),
    pytest.param("command line", dict(makeup=9, ratio=8, attack=2), id="command line, makeup ratio attack"),
    pytest.param("command line", dict(bypass=1, ratio=20), id="command line, bypass"),
]


@pytest.mark.parametrize("where, values", SET_IN_JALV)
def test_values_set_in_jalv(where, values, server, lv2_facts, installed, tap, knar, demo_signal, processes, tmp_path,
                            request):
    client = f"values-{request.node.callspec.indices['where']}"
    ports = lv2_facts.port_values(values).items()
    options = [a for symbol, value in ports for a in ("-c", f"{symbol}={value:g}")] if where == "command line" else []
    jalv = Jalv(processes, server, client, lv2_facts.uri, *options)
    if where == "console":
        for symbol, value in ports:
            jalv.console(f"set {symbol} {value:g}", rf"^> {symbol} = ")

    played = play(processes, server, tap, client, demo_signal, tmp_path / "played.wav")
    jalv.stop()
    expected = knar_expected(knar, demo_signal, tmp_path / "expected.wav", values, installed)
    audio.assert_same(played, expected, f"knar render with {values}")


# 3. State saved by jalv.gtk3, restored by jalv -l.

def save_through_the_file_menu(window, folder):
    """jalv.gtk3's File > Save, as a user does it: the File menu (the first,
    at the window's top left), its first item, Save; the path typed into the
    Save State dialog's name field, then Return (its completion may take the
    first). Each step tried again until its result shows."""
    target = folder / "state.ttl"
    stage = ["File > Save did not open the Save State dialog"]

    def attempt():
        dialog = xtools.window_named("^Save State$")
        if dialog is None:
            stage[0] = "File > Save did not open the Save State dialog"
            xtools.focus(window)
            xtools.click(window, 16, 12, settle=0.5)
            xtools.keys("Down", "Return")
            dialog = poll(10, lambda: xtools.window_named("^Save State$"))
            if dialog is None:
                xtools.keys("Escape")
                return

        stage[0] = "the Save State dialog did not write the state"
        xtools.focus(dialog)
        xtools.keys("ctrl+a")   # a second try replaces what the first typed
        xtools.type_text(str(folder))
        for _ in range(3):
            if xtools.window_named("^Save State$") is None:
                break
            xtools.keys("Return")
            if poll(5, lambda: target.is_file() and target.stat().st_size > 0):
                return

    retry_until("jalv.gtk3's File > Save to write the plug-in's state", 120, attempt,
                lambda: target.is_file() and target.stat().st_size > 0, try_seconds=1, stage=lambda: stage[0])
    return target


def test_state_saved_by_jalv_gtk3_is_restored_by_jalv_l(display, server, lv2_facts, installed, tap, knar,
                                                        demo_signal, processes, tmp_path):
    values = dict(makeup=6, threshold=-30, mix=50)
    options = [a for symbol, value in lv2_facts.port_values(values).items() for a in ("-c", f"{symbol}={value:g}")]
    saver = Jalv(processes, server, "saver", lv2_facts.uri, *options, gtk=True)
    window = wait_until("jalv.gtk3's window", 60, lambda: xtools.window_named(f"^{lv2_facts.data['name']}$"))
    state = save_through_the_file_menu(window, tmp_path / "saved-state")
    saver.stop()
    assert f"{lv2_facts.uri}:StateString" in state.read_text(), f"{state} holds no state of the plug-in's"

    restored = Jalv(processes, server, "restored", lv2_facts.uri, "-l", state.parent)
    played = play(processes, server, tap, "restored", demo_signal, tmp_path / "played.wav")
    restored.stop()
    expected = knar_expected(knar, demo_signal, tmp_path / "expected.wav", values, installed)
    audio.assert_same(played, expected, f"knar render with {values}")
