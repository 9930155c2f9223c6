"""The plug-in's own editor as the LV2 UI in a real host: jalv.gtk3 on JACK's
dummy backend, on an X display of the test's, with a private HOME, LV2_PATH
and JACK server.

jalv.gtk3 shows the editor inside its window; with the threshold set from
jalv's command line and a -8 dBFS sine playing through the plug-in in real
time, the editor's picture holds the landmarks of `knar snapshot` with the same
threshold and signal: the value the host set, and the three meters moving with
the audio to the heights the plug-in's meter ports give. Edits made in the
editor reach the plug-in through the host and are heard. The tests run in
order on the one window: each edit stays for the next."""

import re
from types import SimpleNamespace

import pytest

from knarhosts import audio, xtools
from knarhosts.deadline import wait_until
from knarhosts.jackserver import JackServer
from knarhosts.jalv import Jalv, knar_expected, play
from knarhosts.system import require_built, require_tools

require_tools("the LV2 editor test", "jalv.gtk3", "jackd", "xdotool", "xwininfo", "import", "Xvfb")
require_built("the LV2 editor test", "lv2", "jack_tap")

SINE_DBFS = -8


@pytest.fixture(scope="module")
def editor(display, module_home, module_processes, paths, lv2_facts):
    installed = module_home.install(paths.lv2)
    module_home.only_own_lv2()
    server = JackServer(module_processes, "editor")
    threshold = lv2_facts.parameter("threshold")
    jalv = Jalv(module_processes, server, "editor", lv2_facts.uri, "-c", f"{threshold.symbol}={threshold.middle:g}",
                gtk=True)
    size = lv2_facts.editor
    window = wait_until(f"jalv.gtk3 to show the plug-in's editor ({size.width} x {size.height})", 60,
                        lambda: xtools.innermost_of_size(size.width, size.height))
    return SimpleNamespace(jalv=jalv, server=server, window=window, installed=installed, threshold=threshold.middle)


def test_jalv_gtk3_shows_the_plugins_own_ui(editor, lv2_facts):
    assert re.search(rf"^UI:\s*{re.escape(lv2_facts.uri)}:UI\s*$", editor.jalv.process.text(), re.MULTILINE), \
        "jalv.gtk3 does not name the plug-in's own UI"


def test_picture_shows_the_threshold_and_the_meters_moving(editor, paths, knar, processes, logs, tmp_path):
    """The capture is taken again until it holds the landmarks, up to the
    sine's end: the meters need the lead-in second and a few ticks to settle."""
    sine = tmp_path / "sine.wav"
    processes.run("knar_test_signal", [paths.test_signal, sine, 48000, 2, SINE_DBFS], 60)
    reference = tmp_path / "reference.png"
    knar("snapshot", reference, "--set", f"threshold={editor.threshold:g}", "--signal", str(SINE_DBFS))

    player = processes.start("tap-sine", [paths.jack_tap, "editor", sine, tmp_path / "sine-out.wav", "--realtime"],
                             env=editor.server.client_env())
    xtools.capture_until_landmarks(paths.landmarks, reference, editor.window, tmp_path / "editor.png", logs, 8,
                                   lead_in=2)

    assert player.wait(60, "the sine played through jalv.gtk3") == 0, player.tail()


def test_program_chosen_in_the_preset_selector_is_heard(editor, lv2_facts, paths, knar, demo_signal, processes,
                                                       tmp_path):
    layout = lv2_facts.editor
    index = len(lv2_facts.programs) - 1
    xtools.choose_from_menu(editor.window, layout.selector_centre(), layout.menu_item_centre(lv2_facts.programs[index]),
                            "the preset selector")

    played = play(processes, editor.server, paths.jack_tap, "editor", demo_signal, tmp_path / "played.wav")
    expected = knar_expected(knar, demo_signal, tmp_path / "expected.wav", {}, editor.installed, program=index)
    audio.assert_same(played, expected, f"knar render --program {index}")


def test_makeup_knob_turned_up_is_louder(editor, lv2_facts, paths, demo_signal, processes, tmp_path):
    before = play(processes, editor.server, paths.jack_tap, "editor", demo_signal, tmp_path / "before.wav")
    xtools.drag(editor.window, *lv2_facts.editor.dial_centre("makeup"), 0, -60)
    after = play(processes, editor.server, paths.jack_tap, "editor", demo_signal, tmp_path / "after.wav")
    assert audio.peak(after) > audio.peak(before), \
        f"the make-up knob turned up: peak {audio.peak(before):.6f} -> {audio.peak(after):.6f}"


def test_bypass_button_is_heard(editor, lv2_facts, paths, knar, demo_signal, processes, tmp_path):
    xtools.click(editor.window, *lv2_facts.editor.button_centre("bypass"))
    played = play(processes, editor.server, paths.jack_tap, "editor", demo_signal, tmp_path / "played.wav")
    expected = knar_expected(knar, demo_signal, tmp_path / "expected.wav", {"bypass": 1}, editor.installed)
    audio.assert_same(played, expected, "knar render --set bypass=1")
