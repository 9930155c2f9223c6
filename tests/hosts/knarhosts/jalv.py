"""jalv, LV2's reference host, on a JACK server of the test's: its console
(jalv) driven through a pipe, or its GTK front end (jalv.gtk3); and the test's
JACK tap, which plays a file through a JACK client and records what comes out."""

import re

from .build import settings_options
from .deadline import wait_until
from .jackserver import JackServer


class Jalv:
    """jalv (or jalv.gtk3, `gtk`) as the JACK client NAME for URI, with
    `options` before the URI; returns once its `outputs` audio outputs are in
    the graph. Each instance gets a name of its own: a client that JACK has
    not yet let go of must not meet its successor."""

    def __init__(self, processes, server, name, uri, *options, outputs=2, gtk=False):
        self.name = name
        program = ["jalv.gtk3", "--jack-name", name] if gtk else ["stdbuf", "-oL", "jalv", "-n", name]
        self.process = processes.start(name, [*program, *options, uri], env=server.client_env(), stdin=not gtk)
        server.wait_for_outputs(name, outputs, 60, self.process)

    def console(self, command, answer, seconds=60):
        """Types COMMAND into jalv's console and waits for its answer, a line
        matching ANSWER (jalv answers after its prompt "> "); returns what it
        printed since."""
        start = len(self.process.text())
        self.process.send(command)

        def answered():
            printed = self.process.text()[start:]
            return printed if re.search(answer, printed, re.MULTILINE) else None

        return wait_until(f"jalv {self.name}'s answer to \"{command}\"", seconds, answered)

    def presets(self, count):
        """The plug-in's presets as jalv lists them: label -> URI."""
        start = len(self.process.text())
        self.process.send("presets")

        def listed():
            pairs = re.findall(r"^(?:> )?(\S+) \((.+)\)$", self.process.text()[start:], re.MULTILINE)
            return pairs if len(pairs) >= count else None

        pairs = wait_until(f"jalv {self.name} to list the plug-in's {count} presets", 60, listed)
        return {label: uri for uri, label in pairs}

    def stop(self):
        self.process.stop()


def play(processes, server, tap, client, signal, output, seconds=180):
    """The signal through the JACK client, recorded sample-aligned into OUTPUT
    (knar_jack_tap: the server freewheels, no cycle lost)."""
    processes.run(f"tap-{client}", [tap, client, signal, output], seconds, env=server.client_env())
    return output


def knar_expected(knar, signal, output, settings, bundle, program=None):
    """knar render of the signal with jalv's block length (JACK's period)."""
    options = ["--block", str(JackServer.PERIOD)] + (["--program", str(program)] if program is not None else [])
    return knar.render(signal, output, *options, *settings_options(settings), bundle=bundle)

