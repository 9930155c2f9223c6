#!/usr/bin/env bash
# A real host, Ardour 7, headless, with the plug-in as a VST3 and as an LV2:
#
#   scripts/ardour-session-test.sh BUNDLE.vst3 BUNDLE.lv2 KNAR
#
# 1. For each format: choose "Bass Control", turn makeup to 9 dB, save, reload;
#    the edit must survive, in the plug-in's own state that the reloaded
#    session saves (read with KNAR) and in Ardour's own controls for the six
#    parameters: the LV2's control ports read the program's values after
#    choosing it, then its values with makeup 9 dB as saved and as reloaded,
#    as KNAR has them; the VST3's controls (normalised) read after reloading
#    what they read when saved, makeup 9 dB, with and without the session's
#    program reference.
# 2. The LV2 as Ardour presents it: filed under Compressor, its five presets
#    factory presets (Ardour refuses to delete them and leaves the bundle as
#    it is), its enabled port a switch that is the plug-in's on/off in the
#    processor box (switching the plug-in off writes 0 to the port and keeps
#    it running), and Ardour's controls after each program reading the
#    program's values as KNAR has them.
# 3. Exports of a test signal (also exported alone):
#    - through the VST3 and through the LV2, at the defaults and with each
#      program, equal sample for sample; a program's not the defaults'; the
#      LV2's at the defaults equal to `knar render` of the signal;
#    - with the plug-in switched off in Ardour (its own bypass), in each
#      format: the signal itself;
#    - with an automation lane on makeup (0 dB, a step to 12 dB, a ramp to
#      6 dB), in each format: not the defaults' export, and where the lane
#      stands still, the defaults' export (0 dB) or `knar render --set
#      makeup=...` of the signal (12 and 6 dB), sample for sample.
#
# Runs in a private HOME, so the user's own Ardour settings, plug-ins and
# plug-in cache are neither used nor touched. Ardour finds the machine's LV2
# bundles as it always does (among them LV2's own vocabulary, lv2-dev's, which
# names the plug-in classes it files plug-ins under): with LV2_PATH limited to
# the test's own folder, Ardour's export died closing the session about one
# run in four, with every bundle of the machine rarely.
# 23 runs of Ardour, a few seconds each, and one more for each export that
# Ardour dies in.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/host-test-lib.sh"

vst3="$(absolute "$1")"
lv2="$(absolute "$2")"
knar="$(absolute "$3")"
lua_dir="$here/tests/ardour"

lua_host="$(command -v ardour7-lua || true)"
scanner="$(dpkg -L ardour 2>/dev/null | grep '/ardour-vst3-scanner$' | head -n 1 || true)"

if [ -z "$lua_host" ] || [ -z "$scanner" ]; then
    echo "Ardour 7 (ardour7-lua, ardour-vst3-scanner) is not installed" >&2
    exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.config/ardour7"
cp -R "$vst3" "$HOME/.vst3/"
cp -R "$lv2" "$HOME/.lv2/"
installed_lv2="$HOME/.lv2/$(basename "$lv2")"
# The test signal's Lua script and an export preset for Ardour's own 32-bit float
# broadcast WAV format.
cp -R "$lua_dir/config/." "$HOME/.config/ardour7/"

# Ardour ignores a cache entry unless the plug-in file is strictly older than
# the scan, to the second.
find "$HOME/.vst3" -exec touch -d "@$(( $(date +%s) - 5 ))" {} +
LD_LIBRARY_PATH="$(dirname "$scanner")" "$scanner" -q -f "$HOME/.vst3/$(basename "$vst3")"

export KNAR_LUA_DIR="$lua_dir"

run_lua () {
    # luasession may print noise of its own; keep what the scripts print.
    local script="$1" log="$work/$2.out" status=0 attempts="${3:-1}"
    for attempt in $(seq 1 "$attempts"); do
        status=0
        # A script that is run again creates its session again.
        [ "$attempts" -gt 1 ] && rm -rf "$KNAR_SESSION_DIR"
        "$lua_host" "$lua_dir/$script" > "$log" 2>&1 || status=$?
        if [ $status -ge 128 ] && [ "$attempts" -gt 1 ] && grep -q '^exported' "$log"; then
            echo "note: Ardour died with signal $((status - 128)) closing $2, after the export was written" >&2
            status=0
        fi
        if [ $status -lt 128 ] || [ "$attempt" -ge "$attempts" ]; then break; fi
        echo "note: Ardour died with signal $((status - 128)) in $2, run again" >&2
    done
    if [ $status -ge 128 ]; then
        echo "Ardour itself died with signal $((status - 128)) running $script ($2):" >&2
        tail -n 20 "$log" >&2
        exit 1
    fi
    if [ $status -ne 0 ]; then
        echo "$script ($2) failed ($status):" >&2
        tail -n 20 "$log" >&2
        exit 1
    fi
    grep -E '^(loaded-program|exported)' "$log" || true
}

use_format () {   # use_format VST3|LV2|none: the plug-in the Lua scripts load
    case "$1" in
        VST3) export KNAR_PLUGIN_TYPE=VST3 KNAR_PLUGIN_ID="ZUV KNAR" ;;
        LV2) export KNAR_PLUGIN_TYPE=LV2 KNAR_PLUGIN_ID="urn:zuv:knar" ;;
        none) export KNAR_PLUGIN_TYPE="" KNAR_PLUGIN_ID="" ;;
    esac
}

# The parameters' values a run printed as `LABEL ID VALUE`, as "ID VALUE" lines.
printed () { awk -v label="$1" '$1 == label { print $2, $3 }' "$work/$2.out"; }

# The six parameters' values in a state KNAR reads (a state block or an LV2
# state.ttl), as "ID VALUE" lines.
state_values () { "$knar" state show "$1" | awk '$1 == "PARAM" && $2 != "bypass" { print $2, $3 }'; }

# A program's values as KNAR has them: program_values N [--set ID=VALUE ...].
program_values () {
    local program="$1" state="$work/program-$1.state"
    shift
    "$knar" state save "$state" --program "$program" "$@" > /dev/null
    state_values "$state"
}

check_value () {   # check_value LABEL ACTUAL EXPECTED: the numbers agree within 0.001
    if awk -v a="$2" -v e="$3" 'BEGIN { d = a - e; exit !(a != "" && d < 0.001 && d > -0.001) }'; then
        echo "ok: $1 ($2)"
    else
        echo "FAIL: $1: $2, expected $3" >&2
        failed=1
    fi
}

# check_values LABEL ACTUAL EXPECTED: two lists of "ID VALUE" lines agree, ID for
# ID, for the six parameters.
check_values () {
    local id expected
    for id in threshold ratio attack release makeup mix; do
        expected="$(awk -v id="$id" '$1 == id { print $2 }' <<< "$3")"
        [ -n "$expected" ] || { echo "FAIL: $1: no $id to compare with" >&2; failed=1; continue; }
        check_value "$1: $id" "$(awk -v id="$id" '$1 == id { print $2 }' <<< "$2")" "$expected"
    done
}

# The plug-in's own state, as the session saved it, as "ID VALUE" lines.
saved_state () {
    local format="$1" state
    if [ "$format" = VST3 ]; then
        # A VST3 preset, in base64 inside the session file.
        state="$work/$format.state"
        sed -n 's/.*<chunk>\([^<]*\)<.*/\1/p' "$KNAR_SESSION_DIR/$KNAR_SESSION_NAME.ardour" | head -n 1 \
            | base64 -d > "$state" 2> /dev/null || return 0
    else
        state="$(find "$KNAR_SESSION_DIR/plugins" -name state.ttl | head -n 1)"
        [ -n "$state" ] || return 0
    fi
    state_values "$state"
}

bass_control="$(program_values 3)"
bass_control_edited="$(program_values 3 --set makeup=9)"

for format in VST3 LV2; do
    use_format "$format"
    export KNAR_SESSION_DIR="$work/session-$format" KNAR_SESSION_NAME="knar"

    run_lua create-session.lua "create-$format"
    run_lua load-session.lua "load-$format"
    check_values "$format: the plug-in's state after reloading (program 'Bass Control' chosen, makeup 9 dB)" \
          "$(saved_state "$format")" "$bass_control_edited"

    if [ "$format" = VST3 ]; then
        check_value "VST3: makeup as saved, as Ardour's control reads it (normalised)" \
              "$(printed saved "create-$format" | awk '$1 == "makeup" { print $2 }')" 0.375
        check_values "VST3: Ardour's controls after reloading, as saved (normalised)" \
              "$(printed loaded "load-$format")" "$(printed saved "create-$format")"

        # The same session without its program reference: the state block alone.
        sed -i -e 's/ last-preset-uri="[^"]*"//' -e 's/ last-preset-label="[^"]*"//' "$KNAR_SESSION_DIR/$KNAR_SESSION_NAME.ardour"
        run_lua load-session.lua "reload-$format"
        check_values "VST3: Ardour's controls after reloading without the program reference, as saved (normalised)" \
              "$(printed loaded "reload-$format")" "$(printed saved "create-$format")"
    else
        check_values "LV2: Ardour's controls after choosing 'Bass Control'" \
              "$(printed program "create-$format")" "$bass_control"
        check_values "LV2: Ardour's controls as saved (makeup 9 dB after the program)" \
              "$(printed saved "create-$format")" "$bass_control_edited"
        check_values "LV2: Ardour's controls after reloading" \
              "$(printed loaded "load-$format")" "$bass_control_edited"
    fi
done

# The LV2 as Ardour presents it (the bundle in ~/.lv2 is writable, as a user's
# own install is).
use_format LV2
export KNAR_SESSION_DIR="$work/session-lv2-facts" KNAR_SESSION_NAME="knar"
manifest="$installed_lv2/manifest.ttl"
manifest_before="$(md5sum < "$manifest")"
run_lua lv2-facts.lua lv2-facts
facts="$work/lv2-facts.out"

expect_line () {   # expect_line LABEL LINE: the facts hold LINE
    if grep -qxF "$2" "$facts"; then
        echo "ok: $1"
    else
        echo "FAIL: $1: no line '$2' in Ardour's output" >&2
        failed=1
    fi
}

expect_line "LV2: Ardour files the plug-in under Compressor" "category Compressor Plugin"
programs=("Vocal Level" "Drum Smack" "Bus Glue" "Bass Control" "Squash")
for preset in "${programs[@]}"; do
    expect_line "LV2: '$preset' is a factory preset for Ardour" "preset-user false $preset"
done
expect_line "LV2: Ardour refuses to delete a factory preset" "after-removing present"
if [ "$(md5sum < "$manifest")" = "$manifest_before" ]; then
    echo "ok: LV2: Ardour left the installed bundle's manifest.ttl as it was"
else
    echo "FAIL: LV2: Ardour rewrote the installed bundle's manifest.ttl" >&2
    failed=1
fi
expect_line "LV2: the enabled port is a switch in Ardour" "parameter-6 Enabled toggled true"
expect_line "LV2: switching the plug-in off in Ardour writes 0 to the enabled port and keeps the plug-in running" \
      "switched-off port 0.0 enabled false active true"
expect_line "LV2: switching it on again writes 1" "switched-on port 1.0 enabled true active true"
expect_line "LV2: 0 written to the enabled port shows as the plug-in switched off" "port-0 enabled false"
for index in "${!programs[@]}"; do
    check_values "LV2: Ardour's controls after choosing '${programs[$index]}'" \
          "$(printed "program-$index" lv2-facts)" "$(program_values "$index")"
done

# Exports of the test signal, compared by their "data" chunks (audio_of: the
# other chunks of Ardour's 32-bit float broadcast WAV hold time stamps).

# export_through NAME FORMAT [PROGRAM [SWITCHED_OFF [MAKEUP_LANE]]]: exports
# the signal through FORMAT (VST3, LV2 or none) as NAME (see export-session.lua),
# into its session's folder (a run made again starts without it).
export_through () {
    use_format "$2"
    export KNAR_SESSION_DIR="$work/export-$1" KNAR_SESSION_NAME="knar" KNAR_EXPORT_NAME="$1" \
           KNAR_EXPORT_DIR="$work/export-$1" \
           KNAR_PROGRAM="${3:-}" KNAR_SWITCHED_OFF="${4:-}" KNAR_MAKEUP_LANE="${5:-}"
    # Ardour 7's headless export dies now and then by itself (heap corruption
    # found as it closes the session after the export; seen with Ardour's own
    # a-comp in place of the plug-in and with no plug-in at all; rarely with
    # all of the machine's LV2 bundles, as here): a run that died before its
    # export was written is made again; one that died closing after it counts.
    run_lua export-session.lua "export-$1" 3 > /dev/null
}

exported () { find "$work/export-$1" -maxdepth 1 \( -name "$1.wav" -o -name "$1_*.wav" \) | head -n 1; }

# same_stretch LABEL ACTUAL.wav EXPECTED.wav FROM TO WHAT: the two hold the same
# samples from FROM to TO seconds (48 kHz, 2 channels of 32-bit float).
same_stretch () {
    local from to
    from=$(awk -v s="$4" 'BEGIN { printf "%d", s * 48000 * 8 }')
    to=$(awk -v s="$5" 'BEGIN { printf "%d", s * 48000 * 8 }')
    if cmp -s <(audio_of "$2" | tail -c +$((from + 1)) | head -c $((to - from))) \
              <(audio_of "$3" | tail -c +$((from + 1)) | head -c $((to - from))) \
       && [ "$(audio_of "$2" | wc -c)" -ge "$to" ]; then
        echo "ok: $1: from $4 s to $5 s equal to $6, sample for sample"
    else
        echo "FAIL: $1: from $4 s to $5 s not equal to $6" >&2
        failed=1
    fi
}

export_through signal none
signal="$(exported signal)"

for program in "" "${programs[@]}"; do
    label="${program:-defaults}"
    name="${label// /-}"

    for format in VST3 LV2; do
        export_through "$name-$format" "$format" "$program"
    done

    vst3_file="$(exported "$name-VST3")"
    lv2_file="$(exported "$name-LV2")"

    if [ -n "$program" ] && [ -n "$vst3_file" ] \
        && cmp -s <(audio_of "$vst3_file") <(audio_of "$(exported defaults-VST3)"); then
        echo "FAIL: export $label: the same audio as at the defaults: the program was not applied" >&2
        failed=1
    else
        same_audio "export $label, the LV2" "$lv2_file" "$vst3_file" "the VST3's export"
    fi
done

# knar_render OUT [ARGUMENT ...]: the signal through the installed LV2 in KNAR.
knar_render () { "$knar" render "$signal" "$@" --bundle "$installed_lv2" > /dev/null; }

knar_render "$work/knar-defaults.wav"
same_audio "export defaults, the LV2" "$(exported defaults-LV2)" "$work/knar-defaults.wav"

# The makeup lane: 0 dB up to 2 s, 12 dB from 2.01 s to 3.5 s, down to 6 dB at
# 4 s and 6 dB to the end. Ardour passes it on once per cycle (1024 samples):
# the LV2's sound leaves a stretch where the lane stands still with the next
# cycle after the lane moves, the VST3's with the cycle the move falls in, so
# the two exports differ around the moves. Compared where the lane stands
# still, clear of its points by 0.1 s and of the plug-in's own makeup ramp.
lane="0:0 2:0 2.01:12 3.5:12 4:6 5:6"
for db in 12 6; do
    knar_render "$work/knar-makeup-$db.wav" --set makeup=$db
done

for format in VST3 LV2; do
    export_through "off-$format" "$format" "" yes
    same_audio "export with the $format switched off in Ardour" "$(exported "off-$format")" "$signal" "the test signal itself"

    export_through "lane-$format" "$format" "" "" "$lane"
    file="$(exported "lane-$format")"
    check "export with a lane on makeup, the $format: the lane's $(wc -w <<< "$lane") points in Ardour" \
          grep -qx "lane $(wc -w <<< "$lane") points" "$work/export-lane-$format.out"
    if [ ! -s "$file" ] || cmp -s <(audio_of "$file") <(audio_of "$(exported "defaults-$format")"); then
        echo "FAIL: export with a lane on makeup, the $format: no audio, or the same as without the lane" >&2
        failed=1
    else
        echo "ok: export with a lane on makeup, the $format: not the audio without the lane"
    fi
    same_stretch "export with a lane on makeup, the $format, at 0 dB" "$file" "$(exported "defaults-$format")" 1 1.9 \
          "the export without the lane"
    same_stretch "export with a lane on makeup, the $format, at 12 dB" "$file" "$work/knar-makeup-12.wav" 2.5 3.4 \
          "knar render --set makeup=12"
    same_stretch "export with a lane on makeup, the $format, at 6 dB" "$file" "$work/knar-makeup-6.wav" 4.5 5 \
          "knar render --set makeup=6"
done

exit $failed
