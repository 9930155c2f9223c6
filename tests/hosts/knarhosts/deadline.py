"""Waits with a deadline in seconds (time.monotonic), each naming what it
waits for when it expires."""

import time


class TimedOut(AssertionError):
    """A wait that reached its deadline; the message names what it waited for."""


class Deadline:
    """`seconds` from now, for `what` (a phrase: "jalv's port preset-0:audio_out_1")."""

    def __init__(self, seconds, what):
        self.seconds = seconds
        self.what = what
        self.end = time.monotonic() + seconds

    def remaining(self):
        return max(0.0, self.end - time.monotonic())

    def expired(self):
        return time.monotonic() >= self.end

    def fail(self, detail=""):
        message = f"waited {self.seconds:g} s for {self.what}"
        raise TimedOut(message + (f": {detail}" if detail else ""))


def wait_until(what, seconds, probe, interval=0.1):
    """Calls probe() every `interval` seconds until it returns something true,
    which it returns; fails naming `what` once `seconds` have passed. A probe
    that itself waits (a command, a query of a server) must be bounded by its
    own deadline."""
    deadline = Deadline(seconds, what)

    while True:
        result = probe()

        if result:
            return result

        if deadline.expired():
            deadline.fail()

        time.sleep(min(interval, max(deadline.remaining(), 0.01)))


def poll(seconds, probe, interval=0.1):
    """Like wait_until, but returns None when `seconds` have passed: for a
    step that is tried again when it has not shown its result."""
    deadline = Deadline(seconds, "")

    while True:
        result = probe()

        if result or deadline.expired():
            return result or None

        time.sleep(min(interval, max(deadline.remaining(), 0.01)))


def retry_until(what, seconds, attempt, done, try_seconds, interval=0.1, stage=None):
    """A GUI step: attempt() (a click, a key), then up to `try_seconds` for
    done() to hold; again until `seconds` have passed. A click that lands
    before a toolkit has drawn its menu, or keys typed before a dialog takes
    the keyboard, are lost without a trace: only the result tells. Returns the
    number of tries; `stage()`, if given, names in a failure how far the last
    try got."""
    deadline = Deadline(seconds, what)
    tries = 0

    while True:
        tries += 1
        attempt()
        this_try = Deadline(min(try_seconds, max(deadline.remaining(), interval)), what)

        while not this_try.expired():
            if done():
                return tries
            time.sleep(interval)

        if done():
            return tries

        if deadline.expired():
            deadline.fail(f"{tries} tries" + (f"; the last: {stage()}" if stage else ""))
