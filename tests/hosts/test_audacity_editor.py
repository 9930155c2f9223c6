"""The plug-in's own editor in Audacity's effect dialog, on an X display of
the test's, with a private HOME, Audacity driven through its scripting module.

Debian's Audacity 3.2 empties SUIL_MODULE_DIR before it loads an LV2 UI, so
suil finds no module to embed the editor's X11 window in the GTK dialog and
Audacity shows its plain view of the ports: the preloaded library
(knar_suil_module_dir, tests/hosts/SuilModuleDir.c) answers suil's getenv with
the folder of suil's modules.

The dialog, opened from the project's window by a keyboard shortcut bound to
the effect's menu item (Audacity's scripting opens no effect's dialog, and a
menu command's name, the effect's plug-in ID, holds the URI's ':'), shows the
editor, an X window inside it; with the threshold set by a user preset applied
before, its picture holds the landmarks of `knar snapshot` with that
threshold, the meters empty: no audio plays through the editor of a dialog.
Edits made in the editor, then the dialog's Apply, are heard, each on a fresh
import. Audacity gives the editor an instance of its own that never processes
audio: what it writes must reach the settings Audacity applies."""

import os
import time

import pytest

from knarhosts import audio, xtools
from knarhosts.audacity import Audacity, require, running_audacity
from knarhosts.build import facts_for
from knarhosts.deadline import retry_until, wait_until
from knarhosts.system import require_built, require_package_file, require_tools

TEST = "the Audacity editor test"
require(TEST)
require_tools(TEST, "xwininfo", "import")
require_built(TEST, "suil_module_dir")
SUIL_MODULE = require_package_file(TEST, "libsuil-0-0", "libsuil_x11_in_gtk3.so", "suil's module for X11 UIs in GTK 3")

SHORTCUT = ("Ctrl+Alt+Shift+K", "ctrl+alt+shift+k")   # as Audacity stores it, as xdotool presses it


def cases(facts):
    """(label, the edit made in the editor's window, knar render's options),
    in order: Audacity keeps the settings applied for the next dialog."""
    last = len(facts.programs) - 1
    editor = facts.editor

    def choose_last_program(window):
        xtools.choose_from_menu(window, editor.selector_centre(), editor.menu_item_centre(facts.programs[last]),
                                "the preset selector")

    def press_bypass(window):
        xtools.click(window, *editor.button_centre("bypass"))

    return [(f"the preset selector, '{facts.programs[last]}' chosen", choose_last_program, ["--program", str(last)]),
            ("Bypass pressed", press_bypass, ["--program", str(last), "--set", "bypass=1"]),
            ("Bypass pressed again in the next dialog, which shows the bypass Audacity holds", press_bypass,
             ["--program", str(last)])]


def pytest_generate_tests(metafunc):
    if "case" in metafunc.fixturenames:
        table = cases(facts_for(metafunc.config, metafunc.config.knar_paths.lv2))
        metafunc.parametrize("case", table, ids=[label for label, _, _ in table])


@pytest.fixture(scope="module")
def audacity(display, module_home, module_processes, paths, lv2_facts, demo_signal):
    assert not running_audacity(), "another Audacity of this user is running: its scripting pipe would be shared"

    installed = module_home.install(paths.lv2)
    host = Audacity(module_home, module_processes, lv2_facts.uri)
    try:
        host.scan()

        # The threshold in the middle of its range, the rest at their defaults
        # (applied once the pipe is open), and the effect's shortcut.
        threshold = lv2_facts.parameter("threshold").middle
        values = dict({p.id: p.default for p in lv2_facts.parameters}, threshold=threshold)
        host.store_user_preset("Editor", {lv2_facts.port(symbol)["name"]: value
                                          for symbol, value in lv2_facts.port_values(values).items()})
        host.bind_shortcut(SHORTCUT[0])
        env = dict(os.environ, LD_PRELOAD=str(paths.suil_module_dir),
                   KNAR_SUIL_MODULE_DIR=str(SUIL_MODULE.parent))
        host.start_scripted(env=env)
        command = host.command_id()
        assert command, f"Audacity has no scripting command for the effect {host.entry()['Name']}"
        # The project's window, by the name it has before anything is imported
        # (then it takes the project's).
        project = xtools.window_named("^Audacity$")

        # The preset applied once, its audio removed: the first dialog opens with its settings.
        host.send(f'Import2: Filename="{demo_signal}"')
        host.send("SelectAll:")
        host.send(f'{command}: Use_Preset="User Preset:Editor"')
        host.send("RemoveTracks:")

        state = {"host": host, "installed": installed, "threshold": threshold, "pictures": {},
                 "project": project, "name": host.entry()["Name"]}
        yield state
    finally:
        host.stop()


def open_dialog(state, facts, logs, tmp_path):
    """The effect's dialog for the selection, by the shortcut pressed on the
    project's window (pressed again while no dialog shows): (the dialog, the
    editor's own X window in it, the innermost of its windows of the editor's
    size: suil's socket and plug hold it)."""
    found = {}

    def shown():
        found["dialog"] = xtools.window_named(f"^{state['name']}$")
        if found["dialog"]:
            found["editor"] = xtools.innermost_of_size(facts.editor.width, facts.editor.height, found["dialog"])
        return found.get("editor")

    def press():
        if not xtools.window_named(f"^{state['name']}$"):
            xtools.focus(state["project"])
            xtools.keys(SHORTCUT[1])

    try:
        retry_until("the effect's dialog with the plug-in's own editor", 30, press, shown, try_seconds=10)
    except AssertionError:
        if found.get("dialog"):
            xtools.capture(found["dialog"], tmp_path / "dialog-without-editor.png", logs)
            raise AssertionError("the effect's dialog shows no editor of the plug-in's own")
        raise
    time.sleep(1)   # the editor draws the values Audacity gave it
    return found["dialog"], found["editor"]


def apply(state, dialog):
    """The dialog's Apply button, right on its top bar (49 px left of its right
    edge, in Audacity 3.2's dialog); then the dialog and the effect's progress
    window (of the same name) go."""
    xtools.click(dialog, xtools.width_of(dialog) - 49, 21, settle=0)
    wait_until("the dialog and the effect's progress to go after Apply", 120,
               lambda: not xtools.window_named(f"^{state['name']}$"), interval=0.5)


def test_edit_in_the_editor_then_apply_is_heard(case, audacity, lv2_facts, knar, demo_signal, logs, tmp_path):
    label, edit, options = case
    host = audacity["host"]
    exported = tmp_path / "audacity.wav"
    host.send(f'Import2: Filename="{demo_signal}"')
    try:
        host.send("SelectAll:")
        dialog, editor = open_dialog(audacity, lv2_facts, logs, tmp_path)
        if not audacity["pictures"]:
            audacity["pictures"]["editor"] = xtools.capture(editor, tmp_path / "editor.png", logs)
            xtools.capture(dialog, tmp_path / "dialog.png", logs)
        edit(editor)
        apply(audacity, dialog)
        host.send(f'Export2: Filename="{exported}" NumChannels=2')
    finally:
        host.send("RemoveTracks:")

    expected = knar.render(demo_signal, tmp_path / "expected.wav", *options, bundle=audacity["installed"])
    audio.assert_same(exported, expected, f"knar render {' '.join(options)}")


def test_first_dialog_shows_the_threshold_audacity_holds(audacity, paths, knar, logs, tmp_path):
    """The picture the first dialog showed, before any edit: the editor's
    landmarks with the threshold of the preset applied before, the meters
    empty."""
    picture = audacity["pictures"].get("editor")
    assert picture is not None, "no dialog with the editor was captured"
    logs.add("the editor in Audacity's first dialog", picture)
    reference = tmp_path / "reference.png"
    knar("snapshot", reference, "--set", f"threshold={audacity['threshold']:g}")
    xtools.assert_landmarks(paths.landmarks, reference, picture, logs, silent=True)
