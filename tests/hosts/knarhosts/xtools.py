"""The X display: windows found, captured and clicked (xdotool, xwininfo,
ImageMagick's import), and the editor's pictures held to its landmarks."""

import re
import time
from pathlib import Path

from .deadline import Deadline, retry_until
from .processes import run

# Seconds each X call gets: a stuck X server fails the call, not the run.
CALL_SECONDS = 20


def windows_named(pattern):
    """The visible windows whose name matches the regular expression."""
    result = run(["xdotool", "search", "--onlyvisible", "--name", pattern], CALL_SECONDS,
                 what=f"xdotool's search for a window named {pattern}", check=False)
    return result.stdout.split()


def window_named(pattern):
    found = windows_named(pattern)
    return found[0] if found else None


def innermost_of_size(width, height, window=None):
    """The innermost window of exactly width x height in `window`'s tree (the
    whole screen's without one): a plug-in's own X window, inside the frames
    and sockets a host wraps it in."""
    where = ["-id", window] if window else ["-root"]
    result = run(["xwininfo", *where, "-tree"], CALL_SECONDS, what="xwininfo's window tree", check=False)
    size = re.compile(rf"^\s*(0x[0-9a-f]+) .* {width}x{height}\+")
    found = [m.group(1) for m in map(size.match, result.stdout.splitlines()) if m]
    return found[-1] if found else None


def size_of(window):
    """The window's size as WIDTHxHEIGHT."""
    out = run(["xwininfo", "-id", window], CALL_SECONDS, what="xwininfo").stdout
    return "{}x{}".format(*(re.search(rf"{side}:\s*(\d+)", out).group(1) for side in ("Width", "Height")))


def sizes_in(window):
    """The sizes (WIDTHxHEIGHT) of `window` and of every window in its tree,
    outermost first: what a failure shows when the window it looked for is
    not among them."""
    result = run(["xwininfo", "-id", window, "-tree"], CALL_SECONDS, what="xwininfo's window tree")
    return [size_of(window)] + re.findall(r"^\s*0x[0-9a-f]+ .* (\d+x\d+)\+", result.stdout, re.MULTILINE)


def width_of(window):
    result = run(["xwininfo", "-id", window], CALL_SECONDS, what="xwininfo")
    return int(re.search(r"Width:\s*(\d+)", result.stdout).group(1))


def click(window, x, y, settle=1.0):
    """A click at (x, y) in `window`'s own coordinates, then `settle` seconds
    for the application to act on it."""
    run(["xdotool", "mousemove", "--window", window, int(x), int(y), "click", "1"], CALL_SECONDS,
        what=f"a click at {x},{y}")
    time.sleep(settle)


def choose_from_menu(window, opener, item, what, settle=1.0):
    """Opens a JUCE popup menu by a click on `opener` and chooses the entry at
    `item` (both in `window`'s coordinates). JUCE names its menu windows
    "menu": each click is made again until its result shows, the menu open,
    then closed by the choice (on a busy machine a click can come before the
    menu is there to take it)."""
    def menu():
        return window_named("^menu$")

    retry_until(f"the menu of {what} to open", 30, lambda: click(window, *opener, settle=0), menu, try_seconds=5)
    retry_until(f"the menu of {what} to take the click on its entry", 30, lambda: click(window, *item, settle=0),
                lambda: not menu(), try_seconds=3)
    time.sleep(settle)


def double_click(window, x, y, settle=1.0):
    run(["xdotool", "mousemove", "--window", window, int(x), int(y), "click", "--repeat", "2", "--delay", "80", "1"],
        CALL_SECONDS, what=f"a double-click at {x},{y}")
    time.sleep(settle)


def drag(window, x, y, dx, dy, settle=1.0):
    run(["xdotool", "mousemove", "--window", window, int(x), int(y), "mousedown", "1",
         "mousemove_relative", "--", int(dx), int(dy), "mouseup", "1"], CALL_SECONDS, what=f"a drag from {x},{y}")
    time.sleep(settle)


def keys(*names, window=None):
    """Keys pressed as a user presses them (XTEST), into the focused window;
    with `window`, sent to that window (an event many toolkits ignore)."""
    where = ["--window", window] if window else []
    run(["xdotool", "key", *where, *names], CALL_SECONDS, what=f"the keys {' '.join(names)}")


def focus(window):
    run(["xdotool", "windowactivate", "--sync", window], CALL_SECONDS, what="a window's activation", check=False)
    run(["xdotool", "windowfocus", "--sync", window], CALL_SECONDS, what="a window's focus", check=False)


def type_text(text):
    run(["xdotool", "type", "--delay", "10", text], CALL_SECONDS + len(text) // 20, what="typing")


def capture(window, path, logs=None):
    """The window's picture as PNG, kept with the failure's logs (when given)."""
    run(["import", "-window", window, path], 60, what="a capture of the window")
    return logs.add(f"picture {Path(path).name}", path) if logs is not None else Path(path)


def assert_landmarks(checker, reference, picture, logs, silent=False, scale=None):
    """The picture holds the landmarks of the reference picture
    (knar_snapshot_landmarks_tests: the editor's texts, knobs and meters);
    with `silent`, the meters empty, as without audio; with `scale`, both
    pictures of the editor drawn at that interface scale."""
    log = Path(picture).with_suffix(".landmarks.log")
    logs.add(f"reference picture {Path(reference).name}", reference)
    options = (["--silent"] if silent else []) + (["--scale", f"{scale:g}"] if scale else [])
    result = run([checker, reference, picture, *options], 120, what="the landmarks check", check=False)
    log.write_text(result.stdout + result.stderr)
    logs.add("the landmarks check", log)
    failures = [line for line in result.stdout.splitlines()
                if re.search(r"Failure|Expected|Which is|actual|empty|FAILED", line)]
    assert result.returncode == 0, f"{picture} does not show the editor's landmarks:\n" + "\n".join(failures[:20])
    return result.stdout


def capture_until_landmarks(checker, reference, window, picture, logs, seconds, lead_in=0, silent=False):
    """The window captured into `picture` again until the capture holds the
    reference's landmarks (assert_landmarks, with `silent`), the first after
    `lead_in` seconds, for up to `seconds` from the call: an editor whose
    meters move or fall shows them at their heights only after a while. Once
    the deadline has passed, the last capture's failure is raised. Returns
    the checker's output."""
    deadline = Deadline(seconds, "the window's picture to hold the landmarks")
    time.sleep(lead_in)
    while True:
        capture(window, picture, logs)
        try:
            return assert_landmarks(checker, reference, picture, logs, silent=silent)
        except AssertionError:
            if deadline.expired():
                raise
            time.sleep(0.5)


def differing_pixels(first, second, difference, fuzz_percent, logs=None):
    """How many pixels of two pictures of one size differ by more than
    `fuzz_percent` of the colour range in any channel (ImageMagick's compare,
    its AE metric); the picture of the differences (in red) kept with the
    failure's logs when given."""
    result = run(["compare", "-metric", "AE", "-fuzz", f"{fuzz_percent:g}%", first, second, difference], 120,
                 what="the pictures' comparison", check=False)
    # compare exits 0 when the pictures match, 1 when they differ, 2 when it cannot compare them.
    assert result.returncode in (0, 1), f"compare could not compare {first} with {second}: {result.stderr}"
    if logs is not None:
        logs.add(f"differences {Path(difference).name}", difference)
    return int(float(result.stderr.split()[0]))
