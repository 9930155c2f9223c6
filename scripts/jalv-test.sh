#!/usr/bin/env bash
# A real host, jalv (LV2's reference host: its console and its GTK front end),
# on JACK's dummy backend, headless (an X display for jalv.gtk3: CTest runs this
# under scripts/run-with-display.sh):
#
#   scripts/jalv-test.sh BUNDLE.lv2 KNAR JACK_TAP
#
# 1. jalv loads the plug-in and its audio ports appear in JACK.
# 2. A test signal played through it (JACK_TAP: in step with JACK's cycles,
#    the server freewheeling) comes out equal to `knar render` of the same
#    signal, sample for sample: at the defaults, with each of the five
#    presets (jalv's console command "preset URI"), with values typed into its
#    console ("set SYMBOL VALUE") and with values given on its command line
#    (-c SYMBOL=VALUE).
# 3. jalv.gtk3 saves its state (File > Save) after values from its command
#    line; `jalv -l` restores it: the same audio as those values in knar.
# 4. In real time (JACK with real-time scheduling, where the machine allows
#    it), the plug-in and LV2's example amplifier side by side, fed by the
#    same cycles for 30 seconds: the plug-in's cycles are late no more often
#    than the amplifier's, within the machine's own noise.
#
# Runs with a private HOME, LV2_PATH and JACK server. Exits 77 with one line
# when jalv, JACK or the tap is not there.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/host-test-lib.sh"

bundle="$(absolute "$1")"
knar="$(absolute "$2")"
tap="${3:-}"

require_tools "the jalv test" jalv jalv.gtk3 jackd jack_lsp jack_connect xdotool
{ [ -n "$tap" ] && [ -x "$tap" ]; } || skip "the jalv test: knar_jack_tap was not built (JACK's headers, libjack-jackd2-dev, are missing)"
trivial_bundle=/usr/lib/lv2/eg-amp.lv2
[ -d "$trivial_bundle" ] || skip "the jalv test: LV2's example amplifier is not installed (lv2-examples)"
[ -n "${DISPLAY:-}" ] || skip "the jalv test: no X display for jalv.gtk3 (run it through scripts/run-with-display.sh)"

uri="urn:zuv:knar"
trivial_uri="http://lv2plug.in/plugins/eg-amp"

make_work
declare -A console_fd=() jalv_pid=()

private_home "$bundle" "$trivial_bundle"
private_jack "knar-jalv-test-$$"
no_desktop

# JACK's dummy backend, in real time where allowed.
start_dummy_jack "$work/jackd.log" -R
realtime=yes
grep -qi "cannot use real-time" "$work/jackd.log" && realtime=no

# start_jalv NAME PORT COMMAND...: runs a jalv whose console reads from a pipe
# of the test's; returns once its port NAME:PORT is in JACK.
start_jalv () {
    local name="$1" port="$2" fd
    shift 2
    mkfifo "$work/$name.in"
    stdbuf -oL "$@" < "$work/$name.in" > "$work/$name.log" 2>&1 &
    jalv_pid[$name]=$!
    started+=($!)
    exec {fd}> "$work/$name.in"
    console_fd[$name]=$fd
    if ! wait_for 60 port_exists "$name:$port"; then
        echo "FAIL: $name: jalv did not bring up the plug-in's ports" >&2
        tail -n 20 "$work/$name.log" >&2
        exit 1
    fi
}

# stop PID: asks a process of the test's to end, and makes it after ten seconds.
stop () {
    kill "$1" 2> /dev/null || true
    wait_for 10 eval "! kill -0 $1 2> /dev/null" || kill -KILL "$1" 2> /dev/null || true
    wait "$1" 2> /dev/null || true
}

stop_jalv () {
    local name="$1"
    local fd="${console_fd[$name]:-}"
    if [ -n "$fd" ]; then
        exec {fd}>&-
        unset "console_fd[$name]"
    fi
    stop "${jalv_pid[$name]}"
}

# The test signal: knar's demo material (8 s of stereo at 48 kHz).
mkdir -p "$work/signal"
(cd "$work/signal" && "$knar" demo . > /dev/null)
signal="$work/signal/input.wav"

expected () {   # expected NAME KNAR-RENDER-OPTIONS...: the signal through knar render
    "$knar" render "$signal" "$work/expected-$1.wav" --bundle "$installed" --block 256 "${@:2}" > /dev/null
}

played () {     # played NAME: the signal through the running jalv NAME
    "$tap" "$1" "$signal" "$work/$1.wav" || { echo "FAIL: $1: the signal could not be played through jalv" >&2; failed=1; }
}

# 1, 2: loading, the defaults, the presets.
start_jalv defaults audio_out_1 jalv -n defaults "$uri"
check "jalv loads the plug-in and its stereo ports appear" port_exists "defaults:audio_in_2"
played defaults
stop_jalv defaults
expected defaults
same_audio "jalv, the defaults" "$work/defaults.wav" "$work/expected-defaults.wav"

# console NAME COMMAND PATTERN: types COMMAND into jalv NAME's console and
# waits for its answer, a line matching PATTERN. jalv answers after its prompt
# "> ": `set` with the control's new value, `preset` with every control's.
console () {
    local name="$1" from
    from="$(wc -l < "$work/$name.log")"
    echo "$2" >&"${console_fd[$name]}"
    wait_for 60 answered "$name" "$from" "$3"
}
answered () { tail -n +"$(($2 + 1))" "$work/$1.log" | grep -q -- "$3"; }

# Each preset in a fresh instance, which meets the signal at rest (after a
# louder signal a compressor is still releasing for a while).
presets=("Vocal Level" "Drum Smack" "Bus Glue" "Bass Control" "Squash")

for index in 0 1 2 3 4; do
    # Each instance a JACK client of its own name: a client that JACK has not
    # yet let go of must not meet its successor.
    name="preset-$index"
    start_jalv "$name" audio_out_1 jalv -n "$name" "$uri"
    if console "$name" "preset $uri:preset$((index + 1))" "^> threshold = "; then
        played "$name"
        expected "$name" --program "$index"
        same_audio "jalv, the preset '${presets[$index]}'" "$work/$name.wav" "$work/expected-$name.wav"
    else
        echo "FAIL: jalv did not apply the preset ${presets[$index]}" >&2
        failed=1
    fi
    stop_jalv "$name"
done

# Values typed into the console of a running jalv, each in a fresh instance:
# all six parameters away from their defaults; the plug-in's own bypass
# (enabled 0, knar's bypass 1) over a setting that would be heard.
typed=(
    "threshold -30 ratio 8 attack 2 release 300 makeup 6 mix 70"
    "ratio 20 makeup 12 enabled 0"
)

for index in "${!typed[@]}"; do
    read -ra words <<< "${typed[$index]}"
    name="typed-$index"
    start_jalv "$name" audio_out_1 jalv -n "$name" "$uri"
    options=() taken=yes
    for ((at = 0; at < ${#words[@]}; at += 2)); do
        symbol="${words[at]}" value="${words[at + 1]}"
        console "$name" "set $symbol $value" "^> $symbol = " || { taken=no; break; }
        if [ "$symbol" = enabled ]; then
            options+=(--set "bypass=$((1 - value))")
        else
            options+=(--set "$symbol=$value")
        fi
    done
    if [ "$taken" = yes ]; then
        played "$name"
        expected "$name" "${options[@]}"
        same_audio "jalv, set in its console: ${typed[$index]}" "$work/$name.wav" "$work/expected-$name.wav"
    else
        echo "FAIL: jalv's console did not take \"set $symbol $value\"" >&2
        tail -n 5 "$work/$name.log" >&2
        failed=1
    fi
    stop_jalv "$name"
done

# Values from the command line, set before the plug-in first runs.
start_jalv values audio_out_1 jalv -n values -c makeup=9 -c ratio=8 -c attack=2 "$uri"
played values
stop_jalv values
expected values --set makeup=9 --set ratio=8 --set attack=2
same_audio "jalv, values from the command line (makeup 9 dB, ratio 8:1, attack 2 ms)" "$work/values.wav" "$work/expected-values.wav"

start_jalv bypass audio_out_1 jalv -n bypass -c enabled=0 -c ratio=20 "$uri"
played bypass
stop_jalv bypass
expected bypass --set bypass=1 --set ratio=20
same_audio "jalv, the plug-in's own Bypass from the command line" "$work/bypass.wav" "$work/expected-bypass.wav"

# 3. State: saved by jalv.gtk3 through its File menu, restored by jalv -l.
jalv.gtk3 --jack-name saver -c makeup=6 -c threshold=-30 -c mix=50 "$uri" > "$work/saver.log" 2>&1 &
saver=$!
started+=("$saver")
state_dir="$work/saved-state"

window_of () { xdotool search --onlyvisible --name "^$1\$" 2> /dev/null | head -n 1; }
has_window () { [ -n "$(window_of "$1")" ]; }
# The menu and the dialog are driven as a user would, each stage retried: a
# click that lands before GTK has drawn the menu bar, or a path typed before
# the dialog takes the keyboard, is lost without a trace.
save_stage="jalv.gtk3's window did not appear"
if wait_for 60 port_exists "saver:audio_out_1" && wait_for 60 has_window "ZUV KNAR"; then
    window="$(window_of "ZUV KNAR")"
    for _ in 1 2 3; do
        save_stage="File > Save did not open the Save State dialog"
        xdotool windowactivate --sync "$window" 2> /dev/null || true
        sleep 1
        # File (the first menu, at the window's top left), then its first item, Save.
        xdotool mousemove --window "$window" 16 12 click 1
        sleep 0.5
        xdotool key Down Return
        wait_for 10 has_window "Save State" || { xdotool key Escape; continue; }
        save_stage="the Save State dialog did not write the state"
        dialog="$(window_of "Save State")"
        xdotool windowactivate --sync "$dialog" 2> /dev/null || xdotool windowfocus --sync "$dialog"
        sleep 0.5
        # Select the name field's text, so that a second attempt replaces it.
        xdotool key ctrl+a
        xdotool type --delay 10 "$state_dir"
        # The name field's completion may take the first Return.
        for _ in 1 2 3; do
            sleep 0.5
            has_window "Save State" || break
            xdotool key Return
            wait_for 5 test -s "$state_dir/state.ttl" && break
        done
        wait_for 10 test -s "$state_dir/state.ttl" && break
        has_window "Save State" && xdotool key Escape
    done
fi

stop "$saver"

if [ -s "$state_dir/state.ttl" ]; then
    check "jalv.gtk3 saved the plug-in's state" grep -q "urn:zuv:knar:StateString" "$state_dir/state.ttl"
    start_jalv restored audio_out_1 jalv -n restored -l "$state_dir" "$uri"
    played restored
    stop_jalv restored
    expected restored --set makeup=6 --set threshold=-30 --set mix=50
    same_audio "jalv -l, the state jalv.gtk3 saved (makeup 6 dB, threshold -30 dB, mix 50 %)" \
               "$work/restored.wav" "$work/expected-restored.wav"
else
    echo "FAIL: jalv.gtk3 did not save the state through File > Save: $save_stage" >&2
    tail -n 20 "$work/saver.log" >&2
    failed=1
fi

# 4. Real time: the plug-in and LV2's example amplifier run at the same time,
# each alone in a JACK server of its own (both on the dummy backend, the same
# cycles), fed by the backend's inputs, for 30 s; the late cycles each server
# reports are counted. Measured side by side, both meet the same moments of
# the machine: a neighbour or the scheduler stalling the machine makes both
# late alike, where measured in turns the one whose turn a stall falls in
# takes the blame. (In one graph together, the client that runs second in a
# cycle is the one a stall catches more often, whichever it is.) So the counts
# follow each other, within a margin of four or half the amplifier's count. A
# measurement that misses it is made again, up to three in all.
scheduling="real-time scheduling"
[ "$realtime" = yes ] || scheduling="no real-time scheduling on this machine"
stop "$jackd_pid"

declare -A server_pid=()

# start_server NAME: a dummy-backend JACK server NAME, logging to NAME.log.
start_server () {
    local -x JACK_DEFAULT_SERVER="$1"
    start_dummy_jack "$work/$1.log" -R
    server_pid[$1]=$jackd_pid
}

# run_on SERVER NAME PORT URI: starts jalv NAME for URI on SERVER, its input(s) fed by the backend.
run_on () {
    local -x JACK_DEFAULT_SERVER="$1"
    local name="$2" port="$3"
    start_jalv "$name" "$port" jalv -n "$name" "$4"
    jack_connect system:capture_1 "$name:${port/out/in}"   # out -> in, audio_out_1 -> audio_in_1
    [ "$port" = out ] || jack_connect system:capture_2 "$name:audio_in_2"
}

# late_since SERVER LINE NAME: how many cycles SERVER's log reports NAME late after line LINE.
late_since () { tail -n +"$(($2 + 1))" "$work/$1.log" | grep -c "client = $3 was not finished" || true; }

for attempt in 1 2 3; do
    knar_server="knar-rt-$$-$attempt" amp_server="amp-rt-$$-$attempt"
    start_server "$knar_server"
    start_server "$amp_server"
    run_on "$knar_server" "knar-$attempt" audio_out_1 "$uri"
    run_on "$amp_server" "amp-$attempt" out "$trivial_uri"
    sleep 2   # past the connections' own reordering of the graphs
    knar_from="$(wc -l < "$work/$knar_server.log")"
    amp_from="$(wc -l < "$work/$amp_server.log")"
    sleep 30
    late_knar="$(late_since "$knar_server" "$knar_from" "knar-$attempt")"
    late_amp="$(late_since "$amp_server" "$amp_from" "amp-$attempt")"
    stop_jalv "knar-$attempt"
    stop_jalv "amp-$attempt"
    stop "${server_pid[$knar_server]}"
    stop "${server_pid[$amp_server]}"

    margin=$(( late_amp / 2 > 4 ? late_amp / 2 : 4 ))
    report="30 s of 256-sample cycles at 48 kHz side by side, $scheduling: $late_knar late cycles, LV2's example amplifier $late_amp"
    [ "$late_knar" -le $(( late_amp + margin )) ] && break
    [ "$attempt" -lt 3 ] && echo "note: real time: $report; measuring again" >&2
done

if [ "$late_knar" -le $(( late_amp + margin )) ]; then
    echo "ok: real time: $report"
else
    echo "FAIL: real time: $report" >&2
    failed=1
fi

exit $failed
