"""The plug-in in real time in jalv (JACK with real-time scheduling, where the
machine allows it), beside LV2's example amplifier: each alone in a JACK
server of its own, both on the dummy backend (the same cycles), fed by the
backend's inputs for 30 s, the late cycles each server reports counted.

Measured side by side, both meet the same moments of the machine: a neighbour
or the scheduler stalling the machine makes both late alike, where measured in
turns the one whose turn a stall falls in takes the blame. (In one graph
together, the client that runs second in a cycle is the one a stall catches
more often, whichever it is.) So the counts follow each other, within a margin
of four or half the amplifier's count. A measurement that misses it is made
again, up to three in all."""

import time

import pytest

from knarhosts.jackserver import JackServer
from knarhosts.jalv import Jalv
from knarhosts.system import dpkg_file, needs

pytestmark = needs("the jalv test", "jalv", "jackd", "stdbuf")

AMPLIFIER_URI = "http://lv2plug.in/plugins/eg-amp"
MEASURED_SECONDS = 30


@pytest.fixture
def amplifier(home, paths, lv2_facts):
    bundle = dpkg_file("lv2-examples", "eg-amp.lv2")
    if bundle is None:
        pytest.skip("the jalv test: LV2's example amplifier is not installed (lv2-examples)")
    home.install(paths.lv2)
    home.link_lv2(bundle)
    home.only_own_lv2()


def measure(processes, lv2_facts, attempt):
    """Late cycles of the plug-in and of the amplifier, side by side."""
    servers = {"knar": JackServer(processes, f"rt-knar-{attempt}"), "amp": JackServer(processes, f"rt-amp-{attempt}")}
    try:
        knar = Jalv(processes, servers["knar"], f"knar-{attempt}", lv2_facts.uri)
        amp = Jalv(processes, servers["amp"], f"amp-{attempt}", AMPLIFIER_URI, outputs=1)
        for name, server in servers.items():
            client = f"{name}-{attempt}"
            inputs, _ = server.audio_ports(client)
            for capture, port in zip(("system:capture_1", "system:capture_2"), inputs):
                server.connect(capture, port)

        time.sleep(2)   # past the connections' own reordering of the graphs
        marks = {name: server.log_length() for name, server in servers.items()}
        time.sleep(MEASURED_SECONDS)
        late = {name: server.late_cycles(f"{name}-{attempt}", marks[name]) for name, server in servers.items()}
        knar.stop()
        amp.stop()
        return late["knar"], late["amp"], servers["knar"].realtime
    finally:
        for server in servers.values():
            server.stop()


def test_late_no_more_often_than_lv2s_example_amplifier(amplifier, lv2_facts, processes):
    for attempt in (1, 2, 3):
        late_knar, late_amp, realtime = measure(processes, lv2_facts, attempt)
        margin = max(late_amp // 2, 4)
        scheduling = "real-time scheduling" if realtime else "no real-time scheduling on this machine"
        report = (f"{MEASURED_SECONDS} s of 256-sample cycles at 48 kHz side by side, {scheduling}: "
                  f"{late_knar} late cycles, LV2's example amplifier {late_amp}")
        if late_knar <= late_amp + margin:
            break
        print(f"note: real time: {report}; measuring again")

    print(f"real time: {report}")
    assert late_knar <= late_amp + margin, report
