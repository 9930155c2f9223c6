"""Processes a fixture owns: each started in a session of its own (so that its
children end with it), its output in a log file, ended on any exit with TERM,
then KILL after a deadline in seconds."""

import os
import signal
import subprocess
from pathlib import Path

from .deadline import TimedOut


class Logs:
    """The files a failure is reported with (logs, renders, pictures), each
    with a title; conftest.py attaches them to a failed test's report."""

    def __init__(self):
        self.entries = []

    def add(self, title, path):
        """Keeps PATH under TITLE (once: a capture taken again keeps its entry)."""
        entry = (title, Path(path))
        if entry not in self.entries:
            self.entries.append(entry)
        return Path(path)


def _signal_group(popen, signum):
    try:
        os.killpg(popen.pid, signum)
    except (ProcessLookupError, PermissionError):
        pass


def _end(popen, grace):
    """TERM to the process's group, then KILL once `grace` seconds have passed."""
    if popen.poll() is None:
        _signal_group(popen, signal.SIGTERM)
        try:
            popen.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass

    # The group's other members (a host's helper processes) go with it.
    _signal_group(popen, signal.SIGKILL)

    if popen.poll() is None:
        popen.wait(timeout=10)


class Process:
    """A started process: `name`, its `log` file, the Popen as `popen`."""

    def __init__(self, name, argv, log, env=None, cwd=None, stdin=False, pass_fds=()):
        self.name = name
        self.argv = [str(a) for a in argv]
        self.log = Path(log)
        self._log_file = open(self.log, "wb")
        self.popen = subprocess.Popen(self.argv, stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                                      stdout=self._log_file, stderr=subprocess.STDOUT, env=env, cwd=cwd,
                                      start_new_session=True, pass_fds=pass_fds)

    def alive(self):
        return self.popen.poll() is None

    def assert_alive(self, what=None, status=False):
        """Fails, with the end of its log, once it has ended: "WHAT:" (by
        default "NAME ended"), with its exit status when `status`."""
        if self.alive():
            return
        message = what or f"{self.name} ended"
        if status:
            message += f" (status {self.popen.returncode})"
        raise AssertionError(f"{message}:\n{self.tail()}")

    def send(self, line):
        """One line to the process's standard input (a console command)."""
        self.popen.stdin.write((line + "\n").encode())
        self.popen.stdin.flush()

    def text(self):
        return self.log.read_text(errors="replace")

    def tail(self, lines=20):
        return "\n".join(self.text().splitlines()[-lines:])

    def wait(self, seconds, what=None):
        """Its exit status once it has ended by itself, within `seconds`."""
        try:
            return self.popen.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            raise TimedOut(f"waited {seconds:g} s for {what or self.name} to end; its log ends:\n{self.tail()}")

    def stop(self, grace=10):
        """Ends it: TERM, then KILL after `grace` seconds; returns its status."""
        if self.popen.stdin:
            try:
                self.popen.stdin.close()
            except OSError:
                pass
        try:
            _end(self.popen, grace)
        finally:
            self._log_file.close()
        return self.popen.returncode


class Processes:
    """The processes of one fixture, ended in reverse order by close()."""

    def __init__(self, folder, logs):
        self.folder = Path(folder)
        self.logs = logs
        self.started = []
        self._names = set()

    def start(self, name, argv, **options):
        """Starts `argv` as `name`, its log NAME.log in the fixture's folder;
        a name already started becomes NAME-2, NAME-3, ... (each its own log)."""
        name = self._unused(name)
        self._names.add(name)
        log = self.logs.add(f"log of {name}", self.folder / f"{name}.log")
        process = Process(name, argv, log, **options)
        self.started.append(process)
        return process

    def _unused(self, name):
        candidate, number = name, 1
        while candidate in self._names:
            number += 1
            candidate = f"{name}-{number}"
        return candidate

    def run(self, name, argv, seconds, check=True, env=None, cwd=None):
        """Runs `argv` to its end within `seconds` (ended, and failed, when it
        takes longer); fails unless it exits 0 when `check`. Returns the
        finished Process, its output in .text()."""
        process = self.start(name, argv, env=env, cwd=cwd)

        try:
            status = process.wait(seconds, what=f"{name} ({' '.join(process.argv[:2])} ...)")
        finally:
            process.stop()

        if check and status != 0:
            raise AssertionError(f"{name} failed (exit status {status}): {' '.join(process.argv)}\n{process.tail()}")
        return process

    def close(self):
        """Ends every process, the rest too when one of them cannot be
        ended; then fails with the first such failure."""
        first = None
        for process in reversed(self.started):
            try:
                process.stop()
            except BaseException as failure:   # a TimeoutExpired after KILL, an interrupt
                if first is None:
                    first = failure
        self.started.clear()
        if first is not None:
            raise first


def run(argv, seconds, what=None, env=None, cwd=None, check=True, input=None):
    """A short command to its end within `seconds`, its output captured (for
    the probes of a wait: xdotool, xwininfo). Returns CompletedProcess; fails
    naming `what` if it takes longer, or unless it exits 0 when `check`."""
    argv = [str(a) for a in argv]
    with subprocess.Popen(argv, stdin=subprocess.PIPE if input is not None else subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, cwd=cwd,
                          start_new_session=True) as popen:
        try:
            out, err = popen.communicate(input=input, timeout=seconds)
        except subprocess.TimeoutExpired:
            _end(popen, 2)
            raise TimedOut(f"waited {seconds:g} s for {what or argv[0]} to end: {' '.join(argv)}")

    result = subprocess.CompletedProcess(argv, popen.returncode, out.decode(errors="replace"),
                                         err.decode(errors="replace"))
    if check and result.returncode != 0:
        raise AssertionError(f"{what or argv[0]} failed (exit status {result.returncode}): {' '.join(argv)}\n"
                             f"{result.stdout[-2000:]}{result.stderr[-2000:]}")
    return result

