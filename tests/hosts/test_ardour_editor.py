"""The plug-in's own editor in Ardour 7's GUI (`ardour`, not the Lua
interpreter the other Ardour tests use) with its "GUI and Font scaling" at
200 %, as the LV2 and as the VST3, on an X display of the module's own large
enough for it, in a private HOME, on Ardour's dummy audio backend.

Ardour passes its scale to an LV2 UI as the ui:scaleFactor option and to a
VST3's view through the VST3 content-scale interface; inside a plug-in JUCE
draws at scale 1 on Linux whatever the desktop says, so the format is the only
way the user's scale reaches the editor. For each format: the editor's window
measures the editor's size (`knar info --json`) times the scale, and its
picture holds the editor's landmarks drawn at that scale (the reference drawn
by `knar snapshot --scale` with the same threshold, the meters empty: the
transport stands); the LV2's picture and the VST3's look the same.

How Ardour gets there without a hand on it:
- Its settings in the private HOME before it starts: the scale among its UI
  settings, ui_config (as Preferences > Appearance > GUI and Font scaling
  keeps it: the percentage times 1024; in its other settings file, config, it
  has no effect), the dummy backend shown (Ardour's GUI hides it
  unless told) and started at once with the engine state its Audio/MIDI Setup
  dialog saves, so that the dialog does not show; the memory-lock warning
  off; and Ardour's mark of a user who has run it before (no first-run wizard).
- The session, one per format, made by tests/ardour/editor-session.lua
  (ardour7-lua on the dummy backend, whose engine hints match the GUI's: no
  "device has changed" dialog), its GUI state (the session file's UI node,
  which Ardour reads back on load) naming the plug-in's window as open with
  the plug-in's own interface: Ardour opens it as it loads the session.
- The plug-in's window found by its name, then the editor's window by its size
  in that window's tree, each waited for up to a deadline; a failure names
  the sizes that were there.

The pictures are kept with a failure's logs, and copied into the folder named
by KNAR_SCREENSHOT_DIR when it is set."""

import os
import re
import shutil
import time
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import pytest

from knarhosts import xtools
from knarhosts.ardour import install_plugins
from knarhosts.deadline import Deadline, poll, wait_until
from knarhosts.processes import run
from knarhosts.system import require_built, require_tools

require_tools("the Ardour editor test", "ardour", "ardour7-lua", "xwininfo", "import", "compare")
require_built("the Ardour editor test", "lv2")

FORMATS = ["LV2", "VST3"]
# Ardour's "GUI and Font scaling" in percent; it stores the percentage times
# 1024 (its default_ui_config has 102400 for 100 %).
SCALE_PERCENT = 200
SCALE = SCALE_PERCENT / 100
TRACK = "Editor"
SESSION_SECONDS = 300
# Ardour's start, the session's load and the plug-in's window (tens of
# seconds on a busy machine).
WINDOW_SECONDS = 180
# The editor's window inside the plug-in's window, once that shows.
EDITOR_SECONDS = 30
# Until two captures a second apart are the same: the editor has drawn.
SETTLE_SECONDS = 30
# The two pictures "look the same": at most this share of their pixels (130
# of the 1520 x 860) differs by more than FUZZ_PERCENT of the colour range in
# a channel. Both formats draw the same editor with the same code, values and
# scale, so the pictures come out the same (measured: no pixel over the fuzz,
# none at all); one changed digit of one value's text (3.0:1 against 3.1:1,
# `knar snapshot --scale 2`) differs in about 460 pixels, and a picture drawn
# at another scale or stretched from 1x in nearly all.
FUZZ_PERCENT = 10
DIFFERING_SHARE = 0.0001


def ardour_major():
    """Ardour's major version (its settings live in ~/.config/ardourN)."""
    out = run(["ardour", "--version"], 60, what="ardour --version")
    found = re.search(r"Ardour\s*(\d+)\.", out.stdout + out.stderr)
    assert found, f"ardour --version names no version:\n{out.stdout}{out.stderr}"
    return int(found.group(1))


def write_settings(folder):
    """Ardour's settings before it starts (see the module's description)."""
    folder.mkdir(parents=True, exist_ok=True)
    (folder / f".a{folder.name[len('ardour'):]}").touch()
    (folder / "ui_config").write_text(f"""<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <UI>
    <Option name="font-scale" value="{SCALE_PERCENT * 1024}"/>
    <Option name="no-memory-warning" value="1"/>
  </UI>
</Ardour>
""")
    (folder / "config").write_text("""<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device=""
               sample-rate="48000" buffer-size="1024" n-periods="2" input-latency="0" output-latency="0"
               input-channels="0" output-channels="0" active="1" use-buffered-io="0" midi-option="No MIDI I/O"
               lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
""")


def open_plugin_window_on_load(session_file, fmt):
    """The session's GUI state naming the window of the track's plug-in (the
    processor of Ardour's type for `fmt`) as open, with the plug-in's own
    interface (Ardour names it P-ROUTE-PROCESSOR)."""
    tree = ElementTree.parse(session_file)
    root = tree.getroot()
    route = next(r for r in root.iter("Route") if r.get("name") == TRACK)
    plugin = next((p for p in route.iter("Processor") if p.get("type") == fmt.lower()), None)
    assert plugin is not None, f"the session's track holds no {fmt} processor"
    extra = root.find("Extra")
    if extra is None:
        extra = ElementTree.SubElement(root, "Extra")
    ui = extra.find("UI")
    if ui is None:
        ui = ElementTree.SubElement(extra, "UI")
    ElementTree.SubElement(ui, "Window", {"name": f"P-{route.get('id')}-{plugin.get('id')}", "visible": "1",
                                          "x-off": "-1", "y-off": "-1", "x-size": "-1", "y-size": "-1",
                                          "custom-ui": "1"})
    tree.write(session_file, encoding="UTF-8", xml_declaration=True)


def settled_capture(window, path, logs):
    """The window's picture once two captures a second apart are the same
    (the editor has drawn what the host gave it), kept with the failure's logs."""
    deadline = Deadline(SETTLE_SECONDS, "the editor's picture to stop changing")
    previous = xtools.capture(window, path.with_name(f"{path.stem}-previous.png"))
    while True:
        time.sleep(1)
        latest = xtools.capture(window, path)
        if xtools.differing_pixels(previous, latest, path.with_name(f"{path.stem}-changes.png"), 0) == 0:
            return logs.add(f"picture {path.name}", path)
        if deadline.expired():
            logs.add(f"picture {path.name}, still changing", path)
            deadline.fail()
        shutil.copyfile(latest, previous)


class Opened:
    """What Ardour showed of one format's editor: the plug-in's window, the
    editor's window in it (None when none had the editor's scaled size), the
    sizes of the windows in the plug-in's window, and the picture (of the
    editor's window, else of the plug-in's)."""

    def __init__(self):
        self.plugin_window = self.editor_window = self.picture = self.window_picture = None
        self.sizes = []


@pytest.fixture(scope="module")
def scaled_size(vst3_facts):
    """The editor's window at the scale: (width, height), rounded to pixels."""
    return tuple(round(side * SCALE) for side in (vst3_facts.editor.width, vst3_facts.editor.height))


@pytest.fixture(scope="module")
def ardour_gui(large_display, module_home, module_processes, paths, vst3_facts, lv2_facts, scaled_size,
               tmp_path_factory):
    """opened(fmt): Ardour started on the format's session, what it showed
    (an Opened), Ardour ended again; each format once, one Ardour at a time."""
    install_plugins("the Ardour editor test", module_home, paths, module_processes)
    write_settings(module_home.path / ".config" / f"ardour{ardour_major()}")
    work = tmp_path_factory.mktemp("ardour-gui")
    logs = module_processes.logs
    facts = {"VST3": vst3_facts, "LV2": lv2_facts}
    ids = {"VST3": vst3_facts.data["name"], "LV2": lv2_facts.uri}
    made = {}

    def make_session(fmt):
        folder = work / f"session-{fmt}"
        threshold = facts[fmt].parameter("threshold")
        value = threshold.normalised(threshold.middle) if fmt == "VST3" else threshold.middle
        env = dict(os.environ, KNAR_LUA_DIR=str(paths.source / "tests/ardour"), KNAR_SESSION_DIR=str(folder),
                   KNAR_SESSION_NAME="editor", KNAR_TRACK=TRACK, KNAR_PLUGIN_TYPE=fmt, KNAR_PLUGIN_ID=ids[fmt],
                   KNAR_PARAMETERS=" ".join(p.id for p in facts[fmt].continuous), KNAR_THRESHOLD=f"{value:.9g}")
        module_processes.run(f"session-{fmt}", ["ardour7-lua", paths.source / "tests/ardour/editor-session.lua"],
                             SESSION_SECONDS, env=env)
        open_plugin_window_on_load(folder / "editor.ardour", fmt)
        return folder / "editor.ardour"

    def opened(fmt):
        if fmt not in made:
            try:
                made[fmt] = show(fmt)
            except AssertionError as failure:
                made[fmt] = failure
                raise
        if isinstance(made[fmt], AssertionError):
            raise AssertionError(f"Ardour's run with the {fmt} failed before: {made[fmt]}")
        return made[fmt]

    def show(fmt):
        shown = Opened()
        session = make_session(fmt)
        ardour = module_processes.start(f"ardour-{fmt}", ["ardour", "--no-splash", "--no-announcements", session])
        try:
            def plugin_window():
                ardour.assert_alive("Ardour ended")
                return xtools.window_named(rf"^{TRACK}: .*\[{fmt}\]$")

            try:
                shown.plugin_window = wait_until(f"Ardour to open its window of the {fmt} on track {TRACK}",
                                                 WINDOW_SECONDS, plugin_window, interval=0.5)
            except AssertionError:
                # What showed instead (a dialog?).
                if ardour.alive():
                    xtools.capture("root", work / f"screen-{fmt}.png", logs)
                raise
            shown.editor_window = poll(EDITOR_SECONDS,
                                       lambda: xtools.innermost_of_size(*scaled_size, shown.plugin_window),
                                       interval=0.5)
            shown.sizes = xtools.sizes_in(shown.plugin_window)
            shown.picture = settled_capture(shown.editor_window or shown.plugin_window,
                                            work / f"ardour-{SCALE_PERCENT}-{fmt}.png", logs)
            # Ardour's whole plug-in window too: its own bar above the editor, at the same scale.
            shown.window_picture = xtools.capture(shown.plugin_window,
                                                  work / f"ardour-{SCALE_PERCENT}-{fmt}-window.png", logs)
        finally:
            ardour.stop()

        folder = os.environ.get("KNAR_SCREENSHOT_DIR")
        if folder:
            Path(folder).mkdir(parents=True, exist_ok=True)
            for picture in (shown.picture, shown.window_picture):
                shutil.copy(picture, folder)
        return shown

    return opened


@pytest.mark.parametrize("fmt", FORMATS)
def test_editor_window_is_the_editor_at_the_scale(fmt, ardour_gui, scaled_size):
    shown = ardour_gui(fmt)
    assert shown.editor_window is not None, (
        f"Ardour at {SCALE_PERCENT} % shows the {fmt}'s editor in no {scaled_size[0]} x {scaled_size[1]} window; "
        f"the windows in its plug-in window measure {', '.join(shown.sizes)} (picture: {shown.picture})")


@pytest.mark.parametrize("fmt", FORMATS)
def test_picture_holds_the_landmarks_at_the_scale(fmt, ardour_gui, paths, knar, lv2_facts, logs, tmp_path):
    """The reference: `knar snapshot --scale` with the session's threshold,
    no signal (the meters empty, as the standing transport leaves them)."""
    shown = ardour_gui(fmt)
    assert shown.editor_window is not None, f"no editor window of the {fmt} to look at"
    reference = tmp_path / "reference.png"
    knar("snapshot", reference, "--scale", f"{SCALE:g}",
         "--set", f"threshold={lv2_facts.parameter('threshold').middle:g}")
    xtools.assert_landmarks(paths.landmarks, reference, shown.picture, logs, silent=True, scale=SCALE)


def test_lv2_and_vst3_pictures_look_the_same(ardour_gui, scaled_size, logs, tmp_path):
    """Both formats draw the same editor at the same scale with the same
    values and no audio: the same picture, but for a few stray pixels at
    most (see DIFFERING_SHARE)."""
    lv2, vst3 = (ardour_gui(fmt) for fmt in FORMATS)
    assert lv2.editor_window is not None and vst3.editor_window is not None, \
        "not both editors showed at the scale"
    differing = xtools.differing_pixels(lv2.picture, vst3.picture, tmp_path / "lv2-vs-vst3.png", FUZZ_PERCENT, logs)
    pixels = scaled_size[0] * scaled_size[1]
    assert differing <= DIFFERING_SHARE * pixels, (
        f"{differing} of {pixels} pixels ({differing / pixels:.2%}) differ by more than {FUZZ_PERCENT} % "
        f"between the LV2's picture and the VST3's (at most {DIFFERING_SHARE:.2%})")
