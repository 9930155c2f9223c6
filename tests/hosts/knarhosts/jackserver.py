"""A JACK server of the test's own on the dummy backend, and a client of the
test's in it (knarhosts/jackclient.py, a process of its own) that reads and
connects its ports. Every query has a deadline: a JACK server whose graph is
stuck (as once right after a client closed) keeps a query waiting for ever."""

import itertools
import json
import os
import sys
from pathlib import Path

from .deadline import wait_until

QUERY_SECONDS = 10
_numbers = itertools.count(1)


class JackServer:
    """jackd on the dummy backend, 48 kHz, 256-sample periods, started by
    `processes` under a name of its own, with real-time scheduling where the
    machine allows it. Clients find it through client_env(); none starts a
    server of its own.

    With `synchronous`, the server waits for every client to finish its cycle
    before the next one (jackd -S), so that a client running late on a busy
    machine delays the graph instead of losing a cycle's audio: for a host
    that plays only in real time (not while the server freewheels)."""

    RATE = 48000
    PERIOD = 256

    def __init__(self, processes, label, synchronous=False):
        self.name = f"knar-{label}-{os.getpid()}-{next(_numbers)}"
        env = dict(os.environ, JACK_DEFAULT_SERVER=self.name, JACK_NO_AUDIO_RESERVATION="1")
        mode = ["-S"] if synchronous else []
        self.process = processes.start(f"jackd-{label}", ["jackd", "-R", *mode, "-d", "dummy",
                                                          "-r", str(self.RATE), "-p", str(self.PERIOD)], env=env)
        self.client = processes.start(f"jack-client-{label}", [sys.executable, Path(__file__).with_name("jackclient.py")],
                                      env=self.client_env(), stdin=True)
        self._requests = itertools.count(1)

        def ready():
            for process in (self.process, self.client):
                process.assert_alive()
            return "ready" in self.client.text().splitlines()

        wait_until(f"JACK's dummy server {self.name} to take clients", 30, ready)

    def client_env(self, base=None):
        return dict(base or os.environ, JACK_DEFAULT_SERVER=self.name, JACK_NO_START_SERVER="1")

    def _ask(self, what, *request):
        number = next(self._requests)
        marker = f"answer {number} "
        self.client.send(json.dumps([number, *request]))

        def answered():
            self.client.assert_alive("the test's JACK client ended")
            return next((line[len(marker):] for line in self.client.text().splitlines() if line.startswith(marker)),
                        None)

        return json.loads(wait_until(f"{what} (JACK server {self.name}: its graph stuck?)", QUERY_SECONDS, answered,
                                     interval=0.02))

    @property
    def realtime(self):
        """Whether the server runs with real-time scheduling (its log says when it cannot)."""
        return "cannot use real-time" not in self.process.text().lower()

    def audio_ports(self, client):
        """The names of a client's audio ports: (inputs, outputs)."""
        return self._ask(f"the ports of {client}", "ports", client)

    def wait_for_outputs(self, client, count, seconds, process=None):
        """Until `client` has `count` audio outputs in the graph (a host's
        last port comes up after its first); fails at once when the process
        meant to bring them up has ended."""

        def present():
            if process is not None:
                process.assert_alive(f"{process.name} ended before its ports appeared")
            return len(self.audio_ports(client)[1]) >= count

        wait_until(f"{count} audio outputs of {client} in JACK server {self.name}", seconds, present)

    def connect(self, source, destination):
        self._ask(f"a connection {source} -> {destination}", "connect", source, destination)

    def late_cycles(self, client, since=0):
        """How many cycles the server's log reports `client` late in, after
        the first `since` characters of the log."""
        return self.process.text()[since:].count(f"client = {client} was not finished")

    def log_length(self):
        return len(self.process.text())

    def stop(self):
        self.client.stop()
        self.process.stop()
