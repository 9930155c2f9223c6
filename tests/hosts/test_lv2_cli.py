"""Debian's command-line LV2 processors, each applying the plug-in to a sound
file with values given on its command line: lv2apply (lilv-utils), lv2file,
lv2proc, ecasound (-elv2), ffmpeg (its lv2 filter) and gst-launch-1.0
(GStreamer's lv2 plug-in), each its own kind of host: lv2apply gives the
plug-in no feature at all and runs it one frame at a time, lv2file here in runs
of 20000 frames, ffmpeg in place (the outputs on the inputs' buffers).

Each renders knar's demo signal (stereo, 32-bit float, 48 kHz) at the
defaults, with all six parameters away from their defaults, with `enabled 0`
(the plug-in's own bypass) over a heavy setting, and a mono file fed to both
inputs, to 32-bit float: the output equals `knar render` with the same values,
sample for sample. A processor that is not installed is skipped, in one line
naming its package."""

import functools
import shutil

import pytest

from knarhosts import audio
from knarhosts.build import settings_options
from knarhosts.processes import run
from knarhosts.system import require_built

require_built("the command-line LV2 processors", "lv2")

# The cases: the plug-in's values (its own parameter IDs; bypass is the LV2's
# enabled port inverted) and the channels of the file the processor reads.
CASES = {
    "defaults": ({}, 2),
    "all six away from their defaults": (
        dict(threshold=-30, ratio=8, attack=2, release=300, makeup=6, mix=70, bypass=0), 2),
    "bypass over a heavy setting": (
        dict(threshold=-40, ratio=20, attack=0.1, release=5, makeup=12, mix=100, bypass=1), 2),
    "a mono file on both inputs": (
        dict(threshold=-30, ratio=8, attack=2, release=300, makeup=6, mix=70, bypass=0), 1),
}


# The probes run once in a run, not for each case.
@functools.cache
def _ffmpeg_has_lv2():
    if shutil.which("ffmpeg") is None:
        return False
    result = run(["ffmpeg", "-hide_banner", "-h", "filter=lv2"], 60, check=False)
    return "Filter lv2" in result.stdout + result.stderr


@functools.cache
def _gstreamer_has_lv2():
    return shutil.which("gst-launch-1.0") is not None and all(
        run(["gst-inspect-1.0", element], 60, check=False).returncode == 0 for element in ("lv2", "wavparse"))


# processor: (its package, whether it is there with what it needs to host an LV2)
PROCESSORS = {
    "lv2apply": ("lilv-utils", lambda: shutil.which("lv2apply")),
    "lv2file": ("lv2file", lambda: shutil.which("lv2file")),
    "lv2proc": ("lv2proc", lambda: shutil.which("lv2proc")),
    "ecasound": ("ecasound", lambda: shutil.which("ecasound")),
    "ffmpeg": ("ffmpeg", _ffmpeg_has_lv2),
    "gstreamer": ("gstreamer1.0-tools gstreamer1.0-plugins-bad", _gstreamer_has_lv2),
}


def command(processor, facts, channels, source, output, ports):
    """The processor's command line: the plug-in applied to SOURCE (of
    `channels` channels, a mono file's channel on both inputs) with the control
    ports' values, into OUTPUT as 32-bit float."""
    uri = facts.uri
    sets = [f"{symbol}={value:g}" for symbol, value in ports.items()]

    if processor == "lv2apply":      # writes the input's format; repeats a mono file's channel
        return ["lv2apply", "-i", source, "-o", output,
                *[a for s in sets for a in ("-c", *s.split("="))], uri]
    if processor == "lv2file":       # a mono file only with its connections given
        connections = [] if channels == 2 else ["-c", "1:audio_in_1", "-c", "1:audio_in_2"]
        return ["lv2file", "-i", source, "-o", output, "-b", "20000", *connections,
                *[a for s in sets for a in ("-p", s.replace("=", ":"))], uri]
    if processor == "lv2proc":
        return ["lv2proc", "-i", source, "-o", output, *[a for s in sets for a in ("-c", s.replace("=", ":"))], uri]
    if processor == "ecasound":      # the values by position; a mono channel feeds the first input alone
        values = "".join(f",{ports[port['symbol']]:g}" for port in facts.ports)
        copy = [] if channels == 2 else ["-chcopy:1,2"]
        return ["ecasound", "-q", "-f:f32_le,2,48000", "-i", source, "-o", output, *copy, f"-elv2:{uri}{values}"]
    if processor == "ffmpeg":        # on its own ffmpeg turns mono into stereo 3 dB down
        graph = "" if channels == 2 else "pan=stereo|c0=c0|c1=c0,"
        graph += "lv2=p=" + uri.replace(":", "\\\\:")   # escaped for the graph and for the option
        if sets:
            graph += ":c=" + "|".join(sets)
        return ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", source, "-af", graph,
                "-c:a", "pcm_f32le", output]
    # GStreamer: the element is the URI made a name; audioconvert repeats a
    # mono channel on both inputs. A toggled port becomes a boolean property
    # that is false unless set, whatever the port's default: the plug-in would
    # run bypassed, so the switch is always given.
    properties = []
    for symbol, value in ports.items():
        if facts.switch.symbol != symbol:
            properties.append(f"{symbol}={value:g}")
    enabled = ports.get(facts.switch.symbol, 1 - facts.switch.default)
    element = uri.replace(":", "-")
    return ["gst-launch-1.0", "-q", "filesrc", f"location={source}", "!", "wavparse", "!", "audioconvert", "!",
            element, *properties, f"{facts.switch.symbol}={'true' if enabled else 'false'}", "!", "wavenc", "!",
            "filesink", f"location={output}"]


def unable(processor, facts, channels, ports):
    """Why a processor cannot render a case at all (by design, not for want
    of anything), or None."""
    if processor == "lv2proc" and channels != 2:
        return "it takes only a file with a channel for each of the plug-in's inputs"
    if processor == "ecasound" and len(ports) < len(facts.ports):
        return "it sets each control it is not given to 0, not to the control's default"
    return None


@pytest.fixture(scope="module")
def lv2_home(module_home, paths):
    installed = module_home.install(paths.lv2)
    module_home.only_own_lv2()
    # GStreamer scans its plug-ins anew, with this LV2_PATH.
    module_home.patch.setenv("GST_REGISTRY", str(module_home.path / "gst-registry.bin"))
    return installed


@pytest.fixture(scope="module")
def inputs(demo_signal, tmp_path_factory):
    """The signal, and for the mono case a file of its left channel with the
    stereo file knar renders in its place (that channel on both sides); plain
    32-bit float WAVs."""
    folder = tmp_path_factory.mktemp("inputs")
    samples, rate = audio.read(demo_signal)
    left = samples[:, :1]
    return {2: (demo_signal, demo_signal),
            1: (audio.write_float_wav(folder / "mono.wav", left, rate),
                audio.write_float_wav(folder / "both.wav", left.repeat(2, axis=1), rate))}


@pytest.fixture(scope="module")
def expected(knar, lv2_home, inputs, tmp_path_factory):
    """knar render of each case through the installed LV2."""
    folder = tmp_path_factory.mktemp("expected")
    renders = {}
    for label, (values, channels) in CASES.items():
        renders[label] = knar.render(inputs[channels][1], folder / f"{label}.wav", *settings_options(values),
                                     bundle=lv2_home)
    return renders


def test_the_cases_sound_different(expected):
    """A processor that drops the values would otherwise pass."""
    stereo = [label for label, (_, channels) in CASES.items() if channels == 2]
    for i, a in enumerate(stereo):
        for b in stereo[i + 1:]:
            assert audio.differ(expected[a], expected[b]), f"knar renders '{a}' and '{b}' alike"


@pytest.mark.parametrize("label", CASES)
@pytest.mark.parametrize("processor", PROCESSORS)
def test_processor_renders_as_knar(processor, label, lv2_facts, lv2_home, inputs, expected, processes, tmp_path):
    package, present = PROCESSORS[processor]
    if not present():
        pytest.skip(f"{processor} is not installed ({package}; scripts/install-deps.sh --tests)")

    values, channels = CASES[label]
    ports = lv2_facts.port_values(values)
    reason = unable(processor, lv2_facts, channels, ports)
    if reason:
        pytest.skip(f"{processor}, {label}: {reason}")

    output = tmp_path / f"{processor}.wav"
    processes.run(processor, command(processor, lv2_facts, channels, inputs[channels][0], output, ports), 300)
    audio.assert_same(output, expected[label], f"knar render of '{label}'")
