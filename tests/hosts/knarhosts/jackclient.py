"""A client of the test's in one JACK server (python3-jack-client), run as a
process of its own with JACK_DEFAULT_SERVER naming the server: the library of
JACK 2 serves one server per process, and a query of a server whose graph is
stuck waits for ever. The test asks it through its standard input and gives
each answer a deadline (knarhosts.jackserver).

Requests, one a line: a JSON list [NUMBER, COMMAND, ARGUMENT...]; answers:
"answer NUMBER JSON". Commands: ports CLIENT (its audio inputs and outputs),
connect SOURCE DESTINATION. Prints "ready" once connected."""

import json
import sys
import time

import jack

# How long it waits for the server to take it (the test's own wait is as long).
SERVER_SECONDS = 30


def main():
    jack.set_info_function(lambda message: None)
    deadline = time.monotonic() + SERVER_SECONDS
    while True:
        try:
            client = jack.Client("knar-test", no_start_server=True)
            break
        except jack.JackOpenError:
            if time.monotonic() >= deadline:
                print(f"jackclient: no JACK server within {SERVER_SECONDS} s", file=sys.stderr, flush=True)
                sys.exit(1)
            time.sleep(0.1)   # the server is not up yet

    print("ready", flush=True)
    for line in sys.stdin:
        number, command, *arguments = json.loads(line)
        if command == "ports":
            pattern = "^" + arguments[0].replace(".", "\\.") + ":"
            answer = [[p.name for p in client.get_ports(pattern, is_audio=True, is_input=True)],
                      [p.name for p in client.get_ports(pattern, is_audio=True, is_output=True)]]
        elif command == "connect":
            client.connect(*arguments)
            answer = True
        print(f"answer {number} {json.dumps(answer)}", flush=True)
    client.close()


if __name__ == "__main__":
    main()
