#!/usr/bin/env bash
# The plug-in's own editor as the LV2 UI, in a real host: jalv.gtk3 on JACK's
# dummy backend, on an X display (CTest runs this under
# scripts/run-with-display.sh):
#
#   scripts/lv2-editor-test.sh BUNDLE.lv2 KNAR JACK_TAP TEST_SIGNAL LANDMARKS_TESTS
#
# 1. jalv.gtk3 shows the editor (760 x 430) inside its window; with the
#    threshold at -30 dB from jalv's command line and a -8 dBFS sine playing
#    through the plug-in in real time, the editor's picture holds the
#    landmarks of `knar snapshot --set threshold=-30 --signal -8`: the value
#    the host set, and the three meters moving with the audio to the heights
#    the plug-in's meter ports give.
# 2. Edits made in the editor reach the plug-in through the host and are heard:
#    a factory program chosen in the preset selector (the output then equals
#    `knar render --program 4`), the make-up knob turned up (louder than
#    before), and Bypass (the output equals the bypassed render).
#
# TEST_SIGNAL is knar_test_signal, LANDMARKS_TESTS knar_snapshot_landmarks_tests.
# With KNAR_SCREENSHOT_DIR set, the editor's picture is kept there.
# Runs with a private HOME, LV2_PATH and JACK server. Exits 77 with one line
# when jalv.gtk3, JACK, the tap or the X tools are not there.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/host-test-lib.sh"

bundle="$(absolute "$1")"
knar="$(absolute "$2")"
tap="${3:-}"
signal_writer="${4:-}"
landmarks="${5:-}"

require_tools "the LV2 editor test" jalv.gtk3 jackd jack_lsp xdotool xwininfo import
for program in "$tap" "$signal_writer" "$landmarks"; do
    { [ -n "$program" ] && [ -x "$program" ]; } || skip "the LV2 editor test: a test program was not built (knar_jack_tap needs JACK's headers)"
done
[ -n "${DISPLAY:-}" ] || skip "the LV2 editor test: no X display (run it through scripts/run-with-display.sh)"

uri="urn:zuv:knar"
make_work
private_home "$bundle"
private_jack "knar-editor-test-$$"
no_desktop
start_dummy_jack "$work/jackd.log"

# The editor's own X window: the innermost 760 x 430 window of the host's.
editor_window () { xwininfo -root -tree 2> /dev/null | grep -E ' 760x430[+]' | tail -n 1 | awk '{ print $1 }'; }
has_editor () { [ -n "$(editor_window)" ]; }

jalv.gtk3 --jack-name editor -c threshold=-30 "$uri" > "$work/jalv.log" 2>&1 &
started+=($!)

if ! wait_for 60 eval 'port_exists editor:audio_out_2 && has_editor'; then
    echo "FAIL: jalv.gtk3 did not show the plug-in's editor" >&2
    tail -n 20 "$work/jalv.log" >&2
    exit 1
fi

window="$(editor_window)"
check "jalv.gtk3 uses the plug-in's own UI" grep -q "^UI: *urn:zuv:knar:UI" "$work/jalv.log"

# 1. The picture, a -8 dBFS sine playing in real time.
"$signal_writer" "$work/sine.wav" 48000 2 -8
"$tap" editor "$work/sine.wav" "$work/sine-out.wav" --realtime &
player=$!
started+=("$player")
sleep 5   # the lead-in second, then the meters settle on the steady sine
import -window "$window" "$work/editor.png"
[ -z "${KNAR_SCREENSHOT_DIR:-}" ] || cp "$work/editor.png" "$KNAR_SCREENSHOT_DIR/lv2-editor-jalv.png"
wait "$player" || { echo "FAIL: the sine could not be played through jalv.gtk3" >&2; failed=1; }

"$knar" snapshot "$work/reference.png" --set threshold=-30 --signal -8 > /dev/null
if "$landmarks" "$work/reference.png" "$work/editor.png" > "$work/landmarks.log" 2>&1; then
    echo "ok: the editor in jalv.gtk3 shows the threshold the host set and the meters moving with the audio"
else
    echo "FAIL: the editor in jalv.gtk3 does not show its landmarks:" >&2
    grep -E "Failure|Expected|Which is|actual|FAILED" "$work/landmarks.log" | head -n 20 >&2
    failed=1
fi

# 2. Edits in the editor, heard: the demo material through the plug-in after each.
mkdir -p "$work/signal"
(cd "$work/signal" && "$knar" demo . > /dev/null)
signal="$work/signal/input.wav"

played () { "$tap" editor "$signal" "$work/$1.wav" || { echo "FAIL: $1: the signal could not be played through jalv.gtk3" >&2; failed=1; }; }
expected () { "$knar" render "$signal" "$work/expected-$1.wav" --bundle "$installed" --block 256 "${@:2}" > /dev/null; }

# click X Y: a click at the editor's own coordinates.
click () { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 1; }

# The preset selector (its box at 504,32 142 x 28) opens a list of the five
# programs, 26 px a row under it: "Squash" is the fifth.
click 575 46
click 555 178
played program
expected program --program 4
same_audio "the editor's preset selector: 'Squash' chosen, heard" "$work/program.wav" "$work/expected-program.wav"

# The make-up knob (centred at 441,366) dragged up: more gain.
xdotool mousemove --window "$window" 441 366 mousedown 1 mousemove_relative -- 0 -60 mouseup 1
sleep 1
played makeup
# peak WAV: the largest magnitude of a 32-bit float WAV's samples, in millionths of full scale.
peak () { od -An -v -tf4 -w4 <(audio_of "$1") | awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { printf "%d\n", m * 1000000 }'; }
louder () { [ "$(peak "$work/makeup.wav")" -gt "$(peak "$work/program.wav")" ]; }
check "the editor's make-up knob turned up: the output is louder ($(peak "$work/program.wav") -> $(peak "$work/makeup.wav") millionths)" louder

# Bypass (its button at 654,30 84 x 32).
click 696 46
played bypass
expected bypass --set bypass=1
same_audio "the editor's Bypass button, heard" "$work/bypass.wav" "$work/expected-bypass.wav"

exit $failed
