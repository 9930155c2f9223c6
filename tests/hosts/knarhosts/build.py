"""The build under test: the paths CMake writes into the build folder
(host-tests.json), knar, and the plug-in's facts as `knar info --json` prints
them, so that no test spells a preset name, a default or the editor's size."""

import json
import os
from dataclasses import dataclass
from pathlib import Path

from .processes import run

PATHS_FILE = "host-tests.json"
_current = None


def use(paths):
    """The build the run tests (conftest.py's, read before the tests are collected)."""
    global _current
    _current = paths


def current():
    return _current


def find_paths(build_option):
    """host-tests.json of the build named by --build, KNAR_BUILD_DIR or, when
    neither is given, the current folder."""
    folder = Path(build_option or os.environ.get("KNAR_BUILD_DIR") or ".")
    paths = folder / PATHS_FILE
    if not paths.is_file():
        return None
    return Paths(json.loads(paths.read_text()))


class Paths:
    """What the build made, absolute; an empty entry is a target this build
    does not have (the LV2 in a sanitizer build, the JACK tap without JACK's
    headers)."""

    def __init__(self, data):
        self.data = data

    def __getattr__(self, name):
        if name not in self.data:
            raise AttributeError(f"host-tests.json names no {name}")
        value = self.data[name]
        return Path(value) if value else None

    @property
    def version(self):
        return self.data["version"]


@dataclass
class Parameter:
    index: int
    id: str
    name: str
    label: str
    symbol: str         # the LV2's control port; empty for the VST3
    min: float
    max: float
    step: float
    skew: float
    default: float
    default_text: str
    boolean: bool

    def normalised(self, value):
        """`value` as the VST3's 0..1 control holds it: JUCE's
        NormalisableRange, the proportion of the range raised to the skew."""
        proportion = (value - self.min) / (self.max - self.min)
        return proportion if self.skew == 1 else proportion ** self.skew

    @property
    def middle(self):
        return (self.min + self.max) / 2


class Rect:
    def __init__(self, bounds):
        self.x, self.y = bounds["x"], bounds["y"]
        self.width, self.height = bounds["width"], bounds["height"]

    @property
    def centre(self):
        return self.x + self.width // 2, self.y + self.height // 2

    @property
    def bottom(self):
        return self.y + self.height


class Editor:
    """The editor's size and its components (by component ID), in its own pixels."""

    def __init__(self, data):
        self.width = data["width"]
        self.height = data["height"]
        self.components = {c["id"]: c for c in data["components"]}

    def control_of(self, parameter_id):
        return next(c for c in self.components.values() if c.get("parameter") == parameter_id)

    def dial_centre(self, parameter_id):
        """The centre of a knob's dial, where a drag turns it."""
        return Rect(self.control_of(parameter_id)["dial"]).centre

    def button_centre(self, parameter_id):
        return Rect(self.control_of(parameter_id)["bounds"]).centre

    def selector(self):
        return next(c for c in self.components.values() if c.get("role") == "selector")

    def selector_centre(self):
        return Rect(self.selector()["bounds"]).centre

    def menu_item_centre(self, name):
        """Where the selector's item `name` is once its menu is open: the
        menu opens right under the box, at its left edge, a border and then
        one row per item."""
        selector = self.selector()
        box = Rect(selector["bounds"])
        menu = selector["menu"]
        row = menu["items"].index(name)
        return box.centre[0], box.bottom + menu["border"] + row * menu["rowHeight"] + menu["rowHeight"] // 2


class Facts:
    """`knar info --json` of one bundle."""

    def __init__(self, data):
        self.data = data
        self.programs = list(data["programs"])
        self.editor = Editor(data["editor"])
        self.parameters = [Parameter(p["index"], p["id"], p["name"], p["label"], p.get("symbol", ""),
                                     p["min"], p["max"], p["step"], p["skew"], p["default"], p["defaultText"],
                                     p["boolean"])
                           for p in data["parameters"] if "id" in p]

    @property
    def uri(self):
        return self.data.get("uri", "")

    @property
    def ports(self):
        """The LV2's control input ports as lilv reads them: symbol, name, min, max, default."""
        return self.data.get("ports", [])

    def port(self, symbol):
        return next(p for p in self.ports if p["symbol"] == symbol)

    def parameter(self, parameter_id):
        return next(p for p in self.parameters if p.id == parameter_id)

    @property
    def continuous(self):
        """The parameters other than the on/off switch, in the host's order."""
        return [p for p in self.parameters if not p.boolean]

    @property
    def switch(self):
        return next(p for p in self.parameters if p.boolean)

    def port_values(self, values):
        """An LV2 host's control ports (symbol: value) for the plug-in's
        values by parameter ID: the plug-in's bypass is the LV2's enabled
        port, inverted (docs/lv2.md)."""
        ports = {}
        for parameter_id, value in values.items():
            parameter = self.parameter(parameter_id)
            ports[parameter.symbol] = 1 - value if parameter.boolean else value
        return ports


def facts_for(config, bundle):
    """`knar info --json` of a bundle, once per run (pytest's config keeps it:
    collection reads it for the tests' parameters too)."""
    cache = config.__dict__.setdefault("knar_facts", {})
    if bundle not in cache:
        cache[bundle] = Knar(config.knar_paths.knar).facts(bundle)
    return cache[bundle]


class Knar:
    """The build's knar. Every command runs to its end within `seconds`."""

    def __init__(self, executable):
        self.executable = Path(executable)

    def __call__(self, *args, seconds=300):
        return run([self.executable, *args], seconds, what=f"knar {args[0]}").stdout

    def facts(self, bundle):
        out = self("info", bundle, "--json")
        return Facts(json.loads(out[out.index("{"):]))

    def info_text(self, bundle):
        return self("info", bundle)

    def render(self, source, output, *options, bundle=None):
        args = ["render", source, output, *options]
        if bundle:
            args += ["--bundle", bundle]
        self(*args)
        return Path(output)

    def state_values(self, state):
        """The plug-in's parameters in a saved state (a block, a VST3 preset,
        an LV2 state.ttl), by ID."""
        values = {}
        for line in self("state", "show", state).splitlines():
            words = line.split()
            if len(words) >= 3 and words[0] == "PARAM":
                values[words[1]] = float(words[2])
        return values

    def program_values(self, folder, program, *sets):
        """A program's values as knar has them (after `--set ID=VALUE`s)."""
        state = Path(folder) / f"program-{program}-{len(os.listdir(folder))}.state"
        self("state", "save", state, "--program", str(program), *sets)
        return self.state_values(state)

    def demo_signal(self, folder):
        """knar's demo material (8 s of stereo at 48 kHz), in `folder`."""
        Path(folder).mkdir(parents=True, exist_ok=True)
        run([self.executable, "demo", "."], 300, what="knar demo", cwd=folder)
        return Path(folder) / "input.wav"


def without_bundle(info):
    """`knar info`'s lines but the one naming where the bundle is: what
    two knars (or two copies of a bundle) show alike."""
    return [line for line in info.splitlines() if not line.startswith("bundle ")]


def settings_options(settings):
    """knar's `--set ID=VALUE` options for a dict of plug-in parameter values."""
    options = []
    for parameter_id, value in settings.items():
        options += ["--set", f"{parameter_id}={value:g}"]
    return options

