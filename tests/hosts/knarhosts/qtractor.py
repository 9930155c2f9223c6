"""Qtractor 0.9.31, Debian 12's CLAP host, on a JACK server of the test's and
an X display, with its settings in a private HOME.

Qtractor starts its audio engine (JACK) only together with its MIDI engine
(the ALSA sequencer); the machines the tests run on have no sequencer device,
so the test preloads a stand-in for the sequencer's calls
(knar_alsa_seq_stand_in, tests/hosts/AlsaSeqStandIn.c) into Qtractor alone.

Its session (.qtr) is XML. A CLAP plug-in's element names the plug-in's file
and its index in the file's factory; its state is a <config key="state">: the
plug-in's state as Qt's qCompress makes it (the length, 4 bytes big-endian,
then a zlib stream), in base64. Qtractor restores a CLAP's settings from that
state alone: it writes the values into <params> too, but does not apply them
when it loads a session (its plug-in form shows the defaults then).

Qtractor follows JACK's transport (transport mode "duplex"), so a session
plays when the transport rolls (knarhosts/jackrecord.py rolls it). Its
LADISH support makes SIGUSR1 its File > Save. On TERM it asks whether to save
a session it holds as changed, and waits for an answer: it holds a session as
changed as soon as a CLAP's state is restored in it (the plug-in, its state
restored, asks it to read the values again; a session without a state opens
unchanged)."""

import base64
import os
import re
import signal
import xml.etree.ElementTree as ET
import zlib
from pathlib import Path

from . import xtools
from .deadline import poll, retry_until, wait_until

START_SECONDS = 60
SAVE_SECONDS = 60

# Qtractor's settings: no auto-save (a copy of the session written on a
# timer), no backups of a saved session, the master bus left unconnected,
# JACK's transport followed and driven ("full"), what Qtractor and the
# plug-in print kept in the log (Qtractor would take its standard output and
# error into its messages window), and a plug-in's own editor opened by a
# double-click on its slot.
CONFIG = """[AutoSave]
Enabled=false

[Default]
SessionBackup=false

[Options]
Audio\\MasterAutoConnect=false
Display\\StdoutCapture=false
Transport\\TransportMode=3

[Plugins]
OpenEditor=true
QueryEditorType=false
"""

# Where the track's first plug-in slot is in Qtractor 0.9.31's main window,
# as it lays it out with no saved geometry: the plug-in list under the bus
# names, in the first track's row.
FIRST_SLOT = (180, 179)


def write_config(home):
    """Qtractor's settings in the private HOME (Qt's INI file)."""
    folder = home.path / ".config" / "rncbc.org"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "Qtractor.conf").write_text(CONFIG)


def state_config(block):
    """The plug-in's state block as Qtractor keeps it in a session."""
    return base64.b64encode(len(block).to_bytes(4, "big") + zlib.compress(block)).decode()


def plugin_state(session):
    """The state block of the session's CLAP plug-in, or None."""
    config = ET.parse(session).find(".//plugin[@type='CLAP']/configs/config[@key='state']")
    if config is None or not (config.text or "").strip():
        return None
    packed = base64.b64decode("".join(config.text.split()))
    block = zlib.decompress(packed[4:])
    assert len(block) == int.from_bytes(packed[:4], "big"), f"{session}: the state's length does not match"
    return block


def _element(parent, tag, text=None, **attributes):
    element = ET.SubElement(parent, tag, {k.replace("_", "-"): str(v) for k, v in attributes.items()})
    if text is not None:
        element.text = str(text)
    return element


def write_session(path, rate, clip, frames, plugin, track, params, state=None):
    """A session of one stereo audio track named TRACK holding CLIP (FRAMES
    long, from the session's start), the CLAP PLUGIN on it with `state` (a
    state block) in its configs and `params` ([(index, name, value)]), the
    track and the master bus at unity gain (0 dB) and centred, the master
    bus unconnected."""
    session = ET.Element("session", name=Path(path).stem, version="Qtractor 0.9.31")
    properties = _element(session, "properties")
    _element(properties, "directory", Path(path).parent)
    _element(properties, "sample-rate", rate)

    engine = _element(_element(session, "devices"), "audio-engine")
    _element(_element(engine, "audio-control"), "transport-mode", "duplex")
    master = _element(engine, "audio-bus", name="Master", mode="duplex")
    for tag, value in (("monitor", 0), ("channels", 2), ("auto-connect", 0), ("input-gain", 1),
                       ("input-panning", 0), ("output-gain", 1), ("output-panning", 0)):
        _element(master, tag, value)

    element = _element(_element(session, "tracks"), "track", name=track, type="audio")
    track_properties = _element(element, "properties")
    _element(track_properties, "input-bus", "Master")
    _element(track_properties, "output-bus", "Master")
    track_state = _element(element, "state")
    for tag, value in (("mute", 0), ("solo", 0), ("record", 0), ("monitor", 0), ("gain", 1), ("panning", 0)):
        _element(track_state, tag, value)

    clip_element = _element(_element(element, "clips"), "clip", name=Path(clip).stem)
    clip_properties = _element(clip_element, "properties")
    for tag, value in (("name", Path(clip).stem), ("start", 0), ("offset", 0), ("length", frames), ("gain", 1)):
        _element(clip_properties, tag, value)
    _element(_element(clip_element, "audio-clip"), "filename", clip)

    plugin_element = _element(_element(element, "plugins"), "plugin", type="CLAP")
    _element(plugin_element, "filename", plugin)
    _element(plugin_element, "index", 0)
    _element(plugin_element, "activated", 1)
    configs = _element(plugin_element, "configs")
    if state is not None:
        _element(configs, "config", state_config(state), key="state")
    params_element = _element(plugin_element, "params")
    for index, name, value in params:
        _element(params_element, "param", f"{value:g}", index=index, name=name)

    ET.indent(session, " ")
    Path(path).write_text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE qtractorSession>\n"
                          + ET.tostring(session, encoding="unicode") + "\n")
    return Path(path)


class Qtractor:
    """Qtractor on SESSION, a client of `server` (its JACK client
    "Qtractor"), the ALSA sequencer stand-in preloaded; returns once its main
    window shows the session and its master bus's outputs are in the graph."""

    CLIENT = "Qtractor"

    def __init__(self, processes, server, session, stand_in, name="qtractor"):
        self.session = Path(session)
        self.server = server
        env = server.client_env(dict(os.environ, LD_PRELOAD=str(stand_in)))
        self.process = processes.start(name, ["qtractor", self.session], env=env)
        server.wait_for_outputs(self.CLIENT, 2, START_SECONDS, self.process)
        self.window = wait_until(f"Qtractor's main window with {self.session.name}", START_SECONDS,
                                 self._main_window, interval=0.5)

    def _main_window(self):
        self.process.assert_alive("Qtractor ended")
        return xtools.window_named(re.escape(str(self.session)) + r"( \[modified\])?$")

    def changed(self):
        """Whether Qtractor holds the session as changed (its title says so)."""
        return xtools.window_named(re.escape(str(self.session)) + r" \[modified\]$") is not None

    def master_outputs(self):
        return [port for port in self.server.audio_ports(self.CLIENT)[1] if ":Master/" in port]

    def save(self, seconds=SAVE_SECONDS):
        """Qtractor's own File > Save, through SIGUSR1, tried again until its
        title no longer shows the session as changed and the file holds a
        CLAP plug-in's state; returns the session file."""
        before = self.session.stat().st_mtime_ns

        def saved():
            self.process.assert_alive("Qtractor ended")
            if self.changed() or self.session.stat().st_mtime_ns == before:
                return False
            try:
                return plugin_state(self.session) is not None
            except (ET.ParseError, ValueError, zlib.error):
                return False   # being written

        retry_until("Qtractor's save on SIGUSR1 (its File > Save) to write the session with the plug-in's state",
                    seconds, lambda: self.process.popen.send_signal(signal.SIGUSR1), saved, try_seconds=10)
        return self.session

    def open_editor(self, facts, track, logs, folder):
        """The plug-in's own editor, opened by a double-click on the
        plug-in's slot in the track (tried again until it shows): (Qtractor's
        window holding it, named after the plug-in and the track; the
        editor's own X window in it, of the editor's size)."""
        title = f"^{re.escape(facts.data['name'])} - {re.escape(track)}$"
        size = facts.editor
        found = {}

        def shown():
            found["window"] = xtools.window_named(title)
            if found["window"]:
                found["editor"] = xtools.innermost_of_size(size.width, size.height, found["window"])
            return found.get("editor")

        def double_click():
            if not xtools.window_named(title):
                xtools.double_click(self.window, *FIRST_SLOT)

        try:
            retry_until("the plug-in's editor after a double-click on its slot in Qtractor's track", 60,
                        double_click, shown, try_seconds=10)
        except AssertionError:
            xtools.capture(self.window, Path(folder) / "qtractor-main-window.png", logs)
            if found.get("window"):
                xtools.capture(found["window"], Path(folder) / "qtractor-editor-window.png", logs)
                raise AssertionError(f"Qtractor's window '{title}' holds no window of the editor's size "
                                     f"({size.width} x {size.height})")
            raise
        return found["window"], found["editor"]

    def stop(self):
        """Ends Qtractor: saved first where it holds the session as changed
        (it would ask, and wait), then TERM (KILL after a deadline)."""
        if self.process.alive() and self.changed():
            self.process.popen.send_signal(signal.SIGUSR1)
            poll(SAVE_SECONDS / 4, lambda: not self.changed(), interval=0.2)
        return self.process.stop()
