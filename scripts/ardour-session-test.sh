#!/usr/bin/env bash
# A real host, Ardour 7, headless, with the plug-in as a VST3 and as an LV2:
#
#   scripts/ardour-session-test.sh BUNDLE.vst3 BUNDLE.lv2 KNAR
#
# 1. For each format: choose "Bass Control", turn makeup to 9 dB, save, reload;
#    the edit must survive (as Ardour reads the VST3's control back, and in the
#    plug-in's own state that the reloaded session saves, read with KNAR).
# 2. Exports of a test signal through the VST3 and through the LV2, at the
#    defaults and with each program, must be equal sample for sample.
# 3. The LV2 as Ardour presents it: filed under Compressor, its five presets
#    factory presets (Ardour refuses to delete them and leaves the bundle as
#    it is), its own Bypass a switch.
#
# Runs in a private HOME, so the user's own Ardour settings, plug-ins and plug-in
# cache are neither used nor touched.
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
        [ $status -ge 128 ] && [ "$attempt" -lt "$attempts" ] || break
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
    grep -E '^(saved|loaded|exported)' "$log" || true
}

value_of () { grep "^$1" "$work/$2.out" | head -n 1 | awk '{ print $2 }'; }

check_value () {   # check_value LABEL ACTUAL EXPECTED: the numbers agree within 0.001
    if awk -v a="$2" -v e="$3" 'BEGIN { d = a - e; exit !(a != "" && d < 0.001 && d > -0.001) }'; then
        echo "ok: $1 ($2)"
    else
        echo "FAIL: $1: $2, expected $3" >&2
        failed=1
    fi
}

# The makeup in the plug-in's own state, as the session saved it.
saved_makeup () {
    local format="$1" state
    if [ "$format" = VST3 ]; then
        # A VST3 preset, in base64 inside the session file.
        state="$work/$format.state"
        sed -n 's/.*<chunk>\([^<]*\)<.*/\1/p' "$KNAR_SESSION_DIR/$KNAR_SESSION_NAME.ardour" | head -n 1 \
            | base64 -d > "$state" 2> /dev/null || { echo ""; return; }
    else
        state="$(find "$KNAR_SESSION_DIR/plugins" -name state.ttl | head -n 1)"
        [ -n "$state" ] || { echo ""; return; }
    fi
    "$knar" state show "$state" | awk '$2 == "makeup" { print $3 }'
}

for format in VST3 LV2; do
    if [ "$format" = VST3 ]; then
        export KNAR_PLUGIN_TYPE=VST3 KNAR_PLUGIN_ID="ZUV KNAR"
    else
        export KNAR_PLUGIN_TYPE=LV2 KNAR_PLUGIN_ID="urn:zuv:knar"
    fi

    export KNAR_SESSION_DIR="$work/session-$format" KNAR_SESSION_NAME="knar"

    run_lua create-session.lua "create-$format"
    run_lua load-session.lua "load-$format"
    check_value "$format: makeup in the plug-in's state after reloading (program 'Bass Control' chosen before)" \
          "$(saved_makeup "$format")" 9

    if [ "$format" = VST3 ]; then
        check_value "VST3: makeup before saving, as Ardour reads it (normalised)" "$(value_of saved-makeup "create-$format")" 0.375
        check_value "VST3: makeup after reloading, as Ardour reads it (normalised)" "$(value_of loaded-makeup "load-$format")" 0.375

        # The same session without its program reference: the state block alone.
        sed -i -e 's/ last-preset-uri="[^"]*"//' -e 's/ last-preset-label="[^"]*"//' "$KNAR_SESSION_DIR/$KNAR_SESSION_NAME.ardour"
        run_lua load-session.lua "reload-$format"
        check_value "VST3: makeup after reloading without the program reference (normalised)" \
              "$(value_of loaded-makeup "reload-$format")" 0.375
    fi
done

# The LV2 as Ardour presents it (the bundle in ~/.lv2 is writable, as a user's
# own install is).
export KNAR_PLUGIN_TYPE=LV2 KNAR_PLUGIN_ID="urn:zuv:knar" KNAR_SESSION_DIR="$work/session-lv2-facts" KNAR_SESSION_NAME="knar"
manifest="$HOME/.lv2/$(basename "$lv2")/manifest.ttl"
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
for preset in "Vocal Level" "Drum Smack" "Bus Glue" "Bass Control" "Squash"; do
    expect_line "LV2: '$preset' is a factory preset for Ardour" "preset-user false $preset"
done
expect_line "LV2: Ardour refuses to delete a factory preset" "after-removing present"
expect_line "LV2: the plug-in's own Bypass is a switch in Ardour" "bypass-toggled true"
if [ "$(md5sum < "$manifest")" = "$manifest_before" ]; then
    echo "ok: LV2: Ardour left the installed bundle's manifest.ttl as it was"
else
    echo "FAIL: LV2: Ardour rewrote the installed bundle's manifest.ttl" >&2
    failed=1
fi

# Ardour 7 shows in its own controls for LV2 properties only the values it
# wrote itself: the plug-in's values after a preset or a reload reach Ardour
# (patch:Set on the plug-in's output, which Ardour keeps for the plug-in's
# own interface) but not those controls. Reported, not checked.
echo "note: LV2: Ardour's own Makeup control reads $(value_of makeup-control-after-preset lv2-facts) after choosing 'Bass Control' (4 dB)" \
     "and $(value_of loaded-makeup-control load-LV2) after reloading (9 dB): Ardour 7 shows there only values it wrote itself"

# Exports through each format, compared by their "data" chunks (audio_of: the
# other chunks of Ardour's 32-bit float broadcast WAV hold time stamps).
export KNAR_EXPORT_DIR="$work/exports"
mkdir -p "$KNAR_EXPORT_DIR"

for program in "" "Vocal Level" "Drum Smack" "Bus Glue" "Bass Control" "Squash"; do
    label="${program:-defaults}"
    name="${label// /-}"

    for format in VST3 LV2; do
        if [ "$format" = VST3 ]; then
            export KNAR_PLUGIN_TYPE=VST3 KNAR_PLUGIN_ID="ZUV KNAR"
        else
            export KNAR_PLUGIN_TYPE=LV2 KNAR_PLUGIN_ID="urn:zuv:knar"
        fi

        export KNAR_SESSION_DIR="$work/export-$name-$format" KNAR_SESSION_NAME="knar" \
               KNAR_PROGRAM="$program" KNAR_EXPORT_NAME="$name-$format"
        # Ardour 7's headless export dies now and then by itself (heap
        # corruption in its export teardown; seen with Ardour's own a-comp in
        # place of the plug-in as well): a run that died before its export was
        # written is made again; one that died closing after it counts.
        run_lua export-session.lua "export-$name-$format" 3 > /dev/null
    done

    vst3_file="$(find "$KNAR_EXPORT_DIR" -name "$name-VST3*.wav" | head -n 1)"
    lv2_file="$(find "$KNAR_EXPORT_DIR" -name "$name-LV2*.wav" | head -n 1)"

    if [ -n "$program" ] && [ -n "$vst3_file" ] \
        && cmp -s <(audio_of "$vst3_file") <(audio_of "$(find "$KNAR_EXPORT_DIR" -name "defaults-VST3*.wav" | head -n 1)"); then
        echo "FAIL: export $label: the same audio as at the defaults: the program was not applied" >&2
        failed=1
    else
        same_audio "export $label, the LV2" "$lv2_file" "$vst3_file" "the VST3's export"
    fi
done

exit $failed
