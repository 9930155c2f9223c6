"""Rolls JACK's transport and records audio ports meanwhile, for a host that
plays its session when the transport rolls (Qtractor follows JACK's
transport). Run as a process of its own (python3-jack-client: JACK 2's library
serves one server per process), the server named by JACK_DEFAULT_SERVER:

  jackrecord.py OUT.wav SECONDS PORT...

Connects each PORT (an audio output) to an input of its own, stops the
transport and puts it at frame 0, then records from the cycle in which it
asks the transport to start (it rolls once every client that takes part in
starting it is ready, and a host may play a cycle ahead of it) to SECONDS
after the transport rolled; then stops the transport and writes OUT as a
32-bit float WAV, one channel per PORT. Exit status 1 with a one-line message
when the transport did not roll in time, or the recording did not end in
time.

Where the transport's position does not move on by one cycle from one cycle
to the next (a host that follows the transport plays from where it stands),
it prints where, for the comparison's failure to name: Qtractor puts the
transport back to where it started once, in its first cycles, which the
recording's lead-in absorbs. The cycles' frame times are not looked at: they
leap where the server was late, as the dummy backend catches up with the
clock, and a synchronous server loses no cycle's audio for it."""

import sys
import threading
import time

import jack
import numpy as np
import soundfile

# For the transport to roll once asked to start (the host's preparing).
START_SECONDS = 10
# Beyond the recording's own length: a slow host on a busy machine.
SPARE_SECONDS = 60


def fail(message):
    print(f"jackrecord: {message}", file=sys.stderr, flush=True)
    sys.exit(1)


def main():
    if len(sys.argv) < 4:
        print("usage: jackrecord.py OUT.wav SECONDS PORT...", file=sys.stderr)
        sys.exit(2)

    output, seconds, sources = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
    jack.set_info_function(lambda message: None)
    client = jack.Client("knar-record", no_start_server=True)
    inputs = [client.inports.register(f"in_{n + 1}") for n in range(len(sources))]
    rate = client.samplerate
    frames = int(round(seconds * rate))
    capacity = frames + START_SECONDS * rate
    recording = np.zeros((capacity, len(sources)), dtype=np.float32)
    state = {"recorded": 0, "rolled_at": None, "next_position": None, "leaps": []}
    armed = threading.Event()
    finished = threading.Event()

    @client.set_process_callback
    def process(n):
        if not armed.is_set() or finished.is_set():
            return
        start = state["recorded"]
        rolling, position = client.transport_query_struct()
        if rolling == jack.ROLLING:
            if state["next_position"] is not None and position.frame != state["next_position"]:
                state["leaps"].append((start, state["next_position"], position.frame))
            state["next_position"] = position.frame + n
            if state["rolled_at"] is None:
                state["rolled_at"] = start
        end = capacity if state["rolled_at"] is None else state["rolled_at"] + frames
        count = min(n, end - start)
        for channel, port in enumerate(inputs):
            recording[start:start + count, channel] = port.get_array()[:count]
        state["recorded"] = start + count
        if state["recorded"] >= end:
            finished.set()

    client.transport_stop()
    with client:
        for source, port in zip(sources, inputs):
            client.connect(source, port)
        client.transport_locate(0)
        time.sleep(0.5)   # the graph ordered, the transport at its start
        armed.set()
        client.transport_start()
        ended = finished.wait(START_SECONDS + seconds + SPARE_SECONDS)
        client.transport_stop()

    if state["rolled_at"] is None:
        fail(f"the transport did not roll within {START_SECONDS} s of being asked to start")
    if not ended:
        fail(f"recorded {state['recorded'] - state['rolled_at']} of {frames} frames after the transport rolled, "
             f"in {START_SECONDS + seconds + SPARE_SECONDS:g} s")
    for recorded, expected, position in state["leaps"][:10]:
        print(f"jackrecord: at recorded frame {recorded} the transport stood at frame {position}, not {expected}")
    soundfile.write(output, recording[:state["recorded"]], rate, subtype="FLOAT")


if __name__ == "__main__":
    main()
