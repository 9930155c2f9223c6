"""The CLAP in a real host, Qtractor 0.9.31 (Debian 12's CLAP host), headless:
on an X display of the test's, on JACK's dummy backend (a server of the
test's, synchronous), with a private HOME holding the CLAP in ~/.clap and
Qtractor's settings.

1. A session written by the test (an audio track holding a clip of knar's
   demo material, the plug-in on the track with its state saved by `knar
   state save` at a setting that is heard) plays, when JACK's transport rolls,
   equal to `knar render` of the same signal at the same setting (through the
   build's VST3, the same processor), sample for sample, with JACK's period
   as the block length: the master bus's outputs recorded through JACK and
   lined up with the render by cross-correlation (the recording starts
   before Qtractor plays). The track and the master bus are at unity gain,
   centred.
2. Qtractor's own save (SIGUSR1, its File > Save) holds the plug-in's state,
   which `knar state show` reads with the setting; the saved session,
   reloaded in a fresh Qtractor, plays the same.
3. The plug-in's own editor, opened by a double-click on its slot in the
   track, holds the landmarks of `knar snapshot` at the setting: the
   threshold knob at the value restored (not at its default), the meters
   empty once the playing is over.
4. Qtractor restores a CLAP's settings from its state alone: a session with
   the setting in <params> and no state plays at the defaults.

Qtractor ramps the first and last JACK period of a clip in and out against
clicks, so the clip is the signal with silence on both sides, and so is the
render it is compared with. Qtractor plays only in real time (not while JACK
freewheels), which is why the server is synchronous: on a busy machine a late
Qtractor delays JACK's cycle instead of losing it."""

import sys
from pathlib import Path
from types import SimpleNamespace

import pytest

from knarhosts import audio, xtools
from knarhosts.build import settings_options
from knarhosts.jackserver import JackServer
from knarhosts.qtractor import Qtractor, plugin_state, write_config, write_session
from knarhosts.system import require_built, require_tools

require_tools("the Qtractor test", "qtractor", "jackd", "xdotool", "xwininfo", "import")
require_built("the Qtractor test", "clap", "alsa_seq_stand_in")


def heard_setting(facts):
    """A setting that is heard, by the plug-in's parameter IDs, none at its
    default: the threshold in the middle of its range, where the editor's
    landmarks check its knob."""
    return dict(threshold=facts.parameter("threshold").middle, ratio=8, attack=1, release=300, makeup=6, mix=50)


# Silence on each side of the signal in the clip, longer than Qtractor's ramps.
PAD_SECONDS = 0.25
# Recorded beyond the clip's length: the transport's start, Qtractor's latency.
SPARE_SECONDS = 1.5

TRACK = "Signal"
RECORDER = Path(__file__).parent / "knarhosts" / "jackrecord.py"


@pytest.fixture(scope="module")
def setup(display, module_home, module_processes, paths, vst3_facts, knar, demo_signal, tmp_path_factory):
    """The CLAP installed, Qtractor's settings, the JACK server, the clip and
    what `knar render` makes of it, at the setting and at the defaults."""
    folder = tmp_path_factory.mktemp("qtractor")
    write_config(module_home)
    clip = audio.padded(demo_signal, folder / "signal.wav", PAD_SECONDS)
    setting = heard_setting(vst3_facts)
    block = ["--block", str(JackServer.PERIOD)]
    state = folder / "setting.state"
    knar("state", "save", state, *settings_options(setting), "--bundle", paths.vst3)
    return SimpleNamespace(
        folder=folder, clip=clip, frames=len(audio.read(clip)[0]), setting=setting, state=state,
        plugin=module_home.install(paths.clap), server=JackServer(module_processes, "qtractor", synchronous=True),
        expected=knar.render(clip, folder / "expected.wav", *block, *settings_options(setting), bundle=paths.vst3),
        defaults=knar.render(clip, folder / "defaults.wav", *block, bundle=paths.vst3))


def session(setup, facts, name, values, with_state):
    """A session of the test's in a folder of its own: the plug-in's
    <params> at `values` (the rest at their defaults), and its state with
    the setting when `with_state`."""
    folder = setup.folder / name
    folder.mkdir()
    params = [(p.index, p.name, values.get(p.id, p.default)) for p in facts.parameters]
    return write_session(folder / f"{name}.qtr", JackServer.RATE, setup.clip, setup.frames, setup.plugin, TRACK,
                         params, state=setup.state.read_bytes() if with_state else None)


def play(setup, qtractor, processes, logs, name):
    """JACK's transport rolled from the start, the master bus recorded; the
    stretch of the recording that lines up with the render."""
    outputs = qtractor.master_outputs()
    assert len(outputs) == 2, f"Qtractor's master bus outputs: {outputs}"
    recorded = setup.folder / f"{name}-recorded.wav"
    seconds = setup.frames / JackServer.RATE + SPARE_SECONDS
    processes.run(f"record-{name}", [sys.executable, RECORDER, recorded, f"{seconds:g}", *outputs], seconds + 120,
                  env=setup.server.client_env())
    logs.add(f"Qtractor's master bus recorded ({name})", recorded)
    aligned = logs.add(f"the recording lined up with the render ({name})", setup.folder / f"{name}-aligned.wav")
    audio.aligned(recorded, setup.expected, aligned)
    return aligned


def test_values_in_params_without_a_state_are_not_applied(setup, vst3_facts, paths, processes, logs):
    """Qtractor restores a CLAP's settings from its state alone (docs/hosts.md)."""
    qtractor = Qtractor(processes, setup.server, session(setup, vst3_facts, "params", setup.setting, with_state=False),
                        paths.alsa_seq_stand_in, name="qtractor-params")
    try:
        played = play(setup, qtractor, processes, logs, "params")
    finally:
        qtractor.stop()
    audio.assert_same(played, setup.defaults, "knar render at the defaults")


@pytest.fixture(scope="module")
def first(setup, vst3_facts, paths, module_processes):
    """Qtractor on the session with the state (<params> at the defaults), played."""
    qtractor = Qtractor(module_processes, setup.server, session(setup, vst3_facts, "state", {}, with_state=True),
                        paths.alsa_seq_stand_in, name="qtractor-first")
    played = play(setup, qtractor, module_processes, module_processes.logs, "first")
    yield SimpleNamespace(qtractor=qtractor, played=played)
    qtractor.stop()


def test_session_with_the_state_plays_as_knar_render(first, setup):
    audio.assert_same(first.played, setup.expected, f"knar render with {setup.setting}")


@pytest.fixture(scope="module")
def saved(first):
    """Qtractor's own save of the session it played; Qtractor ended after it."""
    path = first.qtractor.save()
    first.qtractor.stop()
    return path


def test_own_save_holds_the_settings_in_the_state(saved, setup, knar):
    block = plugin_state(saved)
    assert block is not None, f"Qtractor's save holds no state of the plug-in's: {saved}"
    state = setup.folder / "saved.state"
    state.write_bytes(block)
    saved_values, written = knar.state_values(state), knar.state_values(setup.state)
    assert saved_values == written, f"the state in Qtractor's save ({state}) holds {saved_values}, not {written}"


@pytest.fixture(scope="module")
def reloaded(saved, setup, paths, module_processes):
    """A fresh Qtractor on its own save, played."""
    qtractor = Qtractor(module_processes, setup.server, saved, paths.alsa_seq_stand_in, name="qtractor-reloaded")
    played = play(setup, qtractor, module_processes, module_processes.logs, "reloaded")
    yield SimpleNamespace(qtractor=qtractor, played=played)
    qtractor.stop()


def test_own_save_reloaded_plays_the_same(reloaded, setup):
    audio.assert_same(reloaded.played, setup.expected, f"knar render with {setup.setting}, as before the save")


def test_editor_opened_from_the_slot_shows_the_setting(reloaded, setup, vst3_facts, paths, knar, logs, tmp_path):
    """The capture taken again until it holds the landmarks, the meters
    empty: they fall after the playing, on Qtractor's timer."""
    _, editor = reloaded.qtractor.open_editor(vst3_facts, TRACK, logs, tmp_path)
    reference = tmp_path / "reference.png"
    knar("snapshot", reference, *settings_options(setup.setting))

    xtools.capture_until_landmarks(paths.landmarks, reference, editor, tmp_path / "editor.png", logs, 20,
                                   silent=True)
