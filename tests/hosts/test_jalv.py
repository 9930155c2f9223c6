"""jalv, LV2's reference host (its console and its GTK front end), on JACK's
dummy backend, headless, with a private HOME, LV2_PATH and JACK server.

A test signal played through it (knar_jack_tap: in step with JACK's cycles,
the server freewheeling) comes out equal to `knar render` of the same signal,
sample for sample: at the defaults, with each preset (jalv's console command
"preset URI"), with values typed into its console ("set SYMBOL VALUE") and
with values given on its command line (-c SYMBOL=VALUE). jalv.gtk3 saves its
state through File > Save; `jalv -l` restores it."""

import pytest

from knarhosts import audio, xtools
from knarhosts.deadline import poll, retry_until, wait_until
from knarhosts.jackserver import JackServer
from knarhosts.jalv import Jalv, knar_expected, play
from knarhosts.system import needs

pytestmark = needs("the jalv test", "jalv", "jalv.gtk3", "jackd", "stdbuf", "xdotool")


@pytest.fixture(scope="module")
def tap(paths):
    if paths.jack_tap is None:
        pytest.skip("the jalv test: knar_jack_tap was not built (JACK's headers, libjack-jackd2-dev, are missing)")
    return paths.jack_tap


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

    jalv.console(f"preset {presets[name]}", r"^> \w+ = ")
    played = play(processes, server, tap, client, demo_signal, tmp_path / "played.wav")
    jalv.stop()
    expected = knar_expected(knar, demo_signal, tmp_path / "expected.wav", {}, installed, program=index)
    audio.assert_same(played, expected, f"knar render --program {index}")


# The plug-in's values by its own parameter IDs (bypass 1 is the LV2's enabled 0).
TYPED = [
    pytest.param(dict(threshold=-30, ratio=8, attack=2, release=300, makeup=6, mix=70), id="all six"),
    pytest.param(dict(ratio=20, makeup=12, bypass=1), id="bypass over a setting that would be heard"),
]


@pytest.mark.parametrize("values", TYPED)
def test_values_typed_into_the_console(values, server, lv2_facts, installed, tap, knar, demo_signal, processes,
                                       tmp_path, request):
    client = f"typed-{request.node.callspec.indices['values']}"
    jalv = Jalv(processes, server, client, lv2_facts.uri)
    for symbol, value in lv2_facts.port_values(values).items():
        jalv.console(f"set {symbol} {value:g}", rf"^> {symbol} = ")

    played = play(processes, server, tap, client, demo_signal, tmp_path / "played.wav")
    jalv.stop()
    expected = knar_expected(knar, demo_signal, tmp_path / "expected.wav", values, installed)
    audio.assert_same(played, expected, f"knar render with {values}")


COMMAND_LINE = [
    pytest.param(dict(makeup=9, ratio=8, attack=2), id="makeup ratio attack"),
    pytest.param(dict(bypass=1, ratio=20), id="bypass"),
]


@pytest.mark.parametrize("values", COMMAND_LINE)
def test_values_from_the_command_line(values, server, lv2_facts, installed, tap, knar, demo_signal, processes,
                                      tmp_path, request):
    """Set before the plug-in first runs."""
    client = f"values-{request.node.callspec.indices['values']}"
    options = [a for symbol, value in lv2_facts.port_values(values).items() for a in ("-c", f"{symbol}={value:g}")]
    jalv = Jalv(processes, server, client, lv2_facts.uri, *options)
    played = play(processes, server, tap, client, demo_signal, tmp_path / "played.wav")
    jalv.stop()
    expected = knar_expected(knar, demo_signal, tmp_path / "expected.wav", values, installed)
    audio.assert_same(played, expected, f"knar render with {values}")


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
