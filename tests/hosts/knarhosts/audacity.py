"""Audacity 3.2, driven through its scripting module (mod-script-pipe), with
its settings in a private HOME.

The scripting module loads only when audacity.cfg names it in [Module],
[ModulePath] and [ModuleDateTime] (the module file's time), and the plug-in
scan's validator would open the pipe too: the scan runs in a first start
without the module, the script in a second one with no scan pending. The
module names its pipes after the user alone, so no other Audacity of the user
may run meanwhile."""

import base64
import os
import re
import select
import time
from pathlib import Path

from . import xtools
from .deadline import Deadline, poll, wait_until
from .system import dpkg_file, require_built, require_package_file, require_tools

# The pipes mod-script-pipe makes: fixed names, for the user.
TO_PIPE = Path(f"/tmp/audacity_script_pipe.to.{os.getuid()}")
FROM_PIPE = Path(f"/tmp/audacity_script_pipe.from.{os.getuid()}")

SCAN_SECONDS = 300
START_SECONDS = 120
# A command that answers nothing for this long is taken as stuck.
COMMAND_SECONDS = 300


def require(test):
    """Skips the calling test module unless Audacity, its scripting module
    and the X tools are installed and the build made the LV2."""
    require_tools(test, "audacity", "xdotool", "Xvfb")
    require_built(test, "lv2")
    require_package_file(test, "audacity", "mod-script-pipe.so", "Audacity's scripting module (mod-script-pipe)")


def module_path():
    return dpkg_file("audacity", "mod-script-pipe.so")


def _config_text(module, enabled, temp):
    """Audacity's settings (its legacy profile folder, which it uses when it
    exists): English, no splash screen, this version's settings (an older or
    missing version resets them), the scripting module on or off, projects'
    temporary files in the test's folder, and WAV exported as 32-bit float."""
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(module.stat().st_mtime))
    return (f"[Module]\nmod-script-pipe={1 if enabled else 0}\n[ModulePath]\nmod-script-pipe={module}\n"
            f"[ModuleDateTime]\nmod-script-pipe={stamp}\n[GUI]\nShowSplashScreen=0\n[Locale]\nLanguage=en\n"
            f"[Version]\nMajor=3\nMinor=2\nMicro=4\n[Directories]\nTempDir={temp}\n"
            f"[FileFormats]\nExportFormat_SF1=65542\n[FileFormats/ExportFormat_SF1_Type]\nWAV_10000=6\n")


def _sections(path):
    """An INI file's sections: name -> {key: value}."""
    sections, current = {}, None
    for line in path.read_text(errors="replace").splitlines() if path.is_file() else []:
        if line.startswith("["):
            current = sections.setdefault(line.strip("[]"), {})
        elif current is not None and "=" in line:
            key, value = line.split("=", 1)
            current[key] = value
    return sections


class Audacity:
    """Audacity in `home` (a PrivateHome) with the LV2 of URI installed."""

    def __init__(self, home, processes, uri):
        self.home = home
        self.processes = processes
        self.uri = uri
        self.data = home.path / ".audacity-data"
        self.data.mkdir(exist_ok=True)
        self.config = self.data / "audacity.cfg"
        self.settings = self.data / "pluginsettings.cfg"
        self.process = None
        self.pipes = None
        self.extra_config = ""

    # -- the scan -----------------------------------------------------------

    def entry(self):
        """The registry's entry for the plug-in (Audacity's own scan writes it)."""
        for section in _sections(self.data / "pluginregistry.cfg").values():
            if section.get("Path") == self.uri:
                return section
        return None

    def scan(self):
        """A first start, without the scripting module: Audacity's scan (its
        validator instantiates each new plug-in in a child process) registers
        the plug-in; the scan is over when its progress window has gone and
        the main window is up."""
        self._start("scan", enabled=False)
        wait_until("Audacity's scan to register the plug-in", SCAN_SECONDS,
                   lambda: self._alive() and (self.entry() or {}).get("Valid") is not None, interval=0.5)
        poll(SCAN_SECONDS, lambda: not xtools.window_named("^Searching for plugins$")
             and xtools.window_named("^Audacity$"), interval=0.5)
        self.stop()
        return self.entry()

    # -- settings written between the starts ---------------------------------

    def _settings_group(self):
        """Where Audacity keeps the effect's settings in pluginsettings.cfg:
        under the base64 of Effect_FAMILY_VENDOR_SYMBOL (the file escapes '=')."""
        entry = self.entry()
        key = f"Effect_{entry['EffectFamily']}_{entry['Vendor']}_{entry['Symbol']}"
        return "pluginsettings/base64\\:" + base64.b64encode(key.encode()).decode().replace("=", "\\=") + "/private"

    def store_user_preset(self, name, ports):
        """A user preset as Audacity stores one, its values keyed by the control
        ports' names (spaces made underscores)."""
        values = " ".join(f'{port.replace(" ", "_")}="{value:g}"' for port, value in ports.items())
        with open(self.settings, "a") as settings:
            settings.write(f"[{self._settings_group()}/UserPresets/{name}]\nParameters={values}\n")

    def factory_defaults(self):
        """Audacity's record of the effect's factory defaults (written on its
        first use): port name -> value."""
        section = _sections(self.settings).get(self._settings_group() + "/FactoryDefaults", {})
        return {name: float(value) for name, value in re.findall(r'(\S+)="([^"]*)"', section.get("Parameters", ""))}

    def bind_shortcut(self, keys):
        """The effect's menu item bound to KEYS, as Preferences > Keyboard
        stores it: under the command's name, for an effect its plug-in ID
        (Effect_FAMILY_VENDOR_SYMBOL_PATH; the file escapes all but letters,
        digits and @_/-!.*%())."""
        entry = self.entry()
        name = f"Effect_{entry['EffectFamily']}_{entry['Vendor']}_{entry['Symbol']}_{entry['Path']}"
        escaped = re.sub(r"([^A-Za-z0-9@_/!.*%()-])", r"\\\1", name)
        self.extra_config = f"[NewKeys]\n{escaped}={keys}\n"

    # -- the scripted start --------------------------------------------------

    def start_scripted(self, env=None):
        """A second start, with the scripting module; returns once the pipe
        answers. Right after a fresh start the pipe may exist before Audacity
        reads it: the first command (the menus, which Audacity lists at once;
        its list of every command takes half a minute with many plug-ins) is
        given a deadline of its own."""
        self._start("script", enabled=True, env=env)
        wait_until("Audacity's scripting pipe and its main window", START_SECONDS,
                   lambda: self._alive() and TO_PIPE.exists() and FROM_PIPE.exists()
                   and xtools.window_named("^Audacity$"), interval=0.2)
        self.pipes = _Pipes(START_SECONDS)
        self.menus = self.send("GetInfo: Type=Menus Format=Brief",
                               what="Audacity's first answer on its scripting pipe after a fresh start",
                               seconds=START_SECONDS)

    def in_effect_menu(self):
        """Whether Audacity's menus hold the effect, by its name ("NAME...")."""
        return f'"{self.entry()["Name"]}..."' in self.menus

    def command_id(self):
        """The effect's scripting command: Audacity names it after the
        plug-in, its words capitalised and joined, as "Get Info" is GetInfo.
        None unless Audacity's Help knows that command as the effect."""
        name = self.entry()["Name"]
        command = "".join(word[:1].upper() + word[1:].lower() for word in name.split())
        answer = self.send(f"Help: Command={command} Format=Brief")
        return command if f'"{command}" "{name}"' in answer else None

    def send(self, command, what=None, seconds=COMMAND_SECONDS):
        """One scripting command; its answer. Fails unless Audacity reports it
        finished OK. An effect that cannot load the settings asked for says so
        in a message box named after it, and waits: that fails the command too,
        and the box is closed (Audacity then applies the settings the effect
        had). The effect's progress window has the same name, but it has gone
        after 10 s without an answer."""
        what = what or f"Audacity's answer to \"{command}\""
        deadline = Deadline(seconds, what)
        self.pipes.write(command + "\n")
        answer, refused, quiet_since = "", False, time.monotonic()

        while "BatchCommand finished:" not in answer or not answer.endswith("\n\n"):
            self.process.assert_alive(f"Audacity ended while answering \"{command}\"", status=True)
            if deadline.expired():
                deadline.fail(f"it answered: {answer[-500:]!r}")
            chunk = self.pipes.read(1.0)
            if chunk:
                answer += chunk
                quiet_since = time.monotonic()
            elif time.monotonic() - quiet_since > 10:
                for box in xtools.windows_named(f"^{re.escape(self.entry()['Name'])}$"):
                    refused = True
                    xtools.focus(box)
                    xtools.keys("Return", window=box)

        assert not refused, f"\"{command}\": Audacity could not load the settings (its message box)"
        assert "BatchCommand finished: OK" in answer, f"\"{command}\" failed: {answer[-500:]}"
        return answer

    # -- the processes -------------------------------------------------------

    def _start(self, name, enabled, env=None):
        module = module_path()
        temp = self.home.path / f"temp-{name}"
        temp.mkdir(exist_ok=True)
        self.config.write_text(_config_text(module, enabled, temp) + self.extra_config)
        for pipe in (TO_PIPE, FROM_PIPE):
            pipe.unlink(missing_ok=True)   # left by an Audacity that did not end cleanly
        self.process = self.processes.start(f"audacity-{name}", ["audacity"], env=env)

    def _alive(self):
        self.process.assert_alive("Audacity ended", status=True)
        return True

    def stop(self):
        if self.pipes:
            self.pipes.close()
            self.pipes = None
        if self.process:
            self.process.stop(grace=20)
            self.process = None
        for pipe in (TO_PIPE, FROM_PIPE):
            pipe.unlink(missing_ok=True)


class _Pipes:
    """Both ends of the scripting pipe, opened without blocking: Audacity
    opens the command pipe for reading, then the answer pipe for writing, and
    a blocking open would wait for ever on an Audacity that never gets there."""

    def __init__(self, seconds):
        self.answers = os.open(FROM_PIPE, os.O_RDONLY | os.O_NONBLOCK)

        def open_commands():
            try:
                return os.open(TO_PIPE, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:   # ENXIO: Audacity has not opened it for reading yet
                return None

        self.commands = wait_until("Audacity to open its scripting pipe", seconds, open_commands)
        os.set_blocking(self.commands, True)

    def write(self, text):
        os.write(self.commands, text.encode())

    def read(self, seconds):
        """What Audacity has written within `seconds`, or "" (its end of the
        pipe not yet open reads as the end of a file: waited out as silence)."""
        ready, _, _ = select.select([self.answers], [], [], seconds)
        if not ready:
            return ""
        chunk = os.read(self.answers, 65536)
        if not chunk:
            time.sleep(0.05)
        return chunk.decode(errors="replace")

    def close(self):
        os.close(self.commands)
        os.close(self.answers)


def running_audacity():
    """Whether another Audacity of this user runs: its scripting pipe would be shared."""
    uid = os.getuid()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.stat(f"/proc/{pid}").st_uid == uid and Path(f"/proc/{pid}/comm").read_text().strip() == "audacity":
                return True
        except OSError:
            continue
    return False
