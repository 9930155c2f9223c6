#!/usr/bin/env bash
# A real host, Audacity 3.2 (Debian's build hosts LV2 but not VST3, so the LV2
# is what its users get), on an X display (CTest runs this under
# scripts/run-with-display.sh), with a scratch HOME, driven through its
# mod-script-pipe module:
#
#   scripts/audacity-test.sh BUNDLE.lv2 KNAR
#
# 1. Audacity's own plug-in scan (its validator instantiates each new plug-in
#    in a child process) registers the LV2 as valid and enabled, with no help.
# 2. Applied to a test signal on a fresh import each time and exported as
#    32-bit float WAV, the effect equals `knar render` of the same signal,
#    sample for sample: at its defaults; with each row of a table of settings
#    (one with Enabled, the plug-in's bypass inverted, at 0), stored as
#    Audacity stores a user preset and chosen by the effect command's
#    Use_Preset="User Preset:NAME"; with each factory preset,
#    chosen by Use_Preset="Factory Preset:LABEL", against
#    `knar render --program N`. A factory preset leaves Enabled as it was.
# 3. Audacity's record of the effect's factory defaults keys its parameters
#    by the control ports' names (Threshold, Ratio, Attack, Release, Makeup,
#    Mix, Enabled), with the ports' defaults.
#
# With --editor, the plug-in's own editor in the effect's dialog instead of 2
# and 3 (LANDMARKS_TESTS is knar_snapshot_landmarks_tests, SUIL_PRELOAD the
# library knar_suil_module_dir):
#
#   scripts/audacity-test.sh --editor BUNDLE.lv2 KNAR LANDMARKS_TESTS SUIL_PRELOAD
#
# 4. The dialog, opened from the project's window by a keyboard shortcut bound
#    to the effect's menu item (stored as Preferences > Keyboard stores it),
#    shows the editor (760 x 430), an X window inside it; with the threshold
#    at -30 dB from a user preset applied before, its picture holds the
#    landmarks of `knar snapshot --set threshold=-30`, the meters empty: no
#    audio plays through the editor of a dialog.
# 5. Edits made in the editor, then the dialog's Apply, are heard, each on a
#    fresh import: a program chosen in the preset selector equals `knar render
#    --program 4`; Bypass pressed, the bypassed render; Bypass pressed again in
#    the next dialog, which shows the bypass Audacity holds, the program again.
#    Audacity gives the editor an instance of its own that never processes
#    audio: what it writes must reach the settings Audacity applies.
#
# Audacity's scripting opens no effect's dialog: an effect command applies the
# effect without it, and a menu command's name (the effect's is its plug-in ID,
# which holds the URI's ':') ends at the first ':'. With KNAR_SCREENSHOT_DIR
# set, the dialog's picture is kept there.
#
# Audacity 3.2's scripting takes no parameters for an LV2 effect: its command
# list (GetInfo) shows none for any LV2 effect, and "ZuvKnar: Ratio=8"
# answers OK and applies the settings the effect had. A preset is the one
# way to an LV2 effect's settings in a script.
#
# The scripting module loads only when audacity.cfg names it in [Module],
# [ModulePath] and [ModuleDateTime] (the module file's time), and the scan's
# validator would open the pipe too: the scan runs in a first start without
# the module, the script in a second one with no scan pending. The pipe's
# files have fixed names for the user (/tmp/audacity_script_pipe.*.UID), so
# no other Audacity of the user may run meanwhile.
#
# Exits 77 with one line when Audacity or its scripting module is not there.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/host-test-lib.sh"

editor=""
if [ "${1:-}" = --editor ]; then
    editor=1
    shift
fi
bundle="$(absolute "$1")"
knar="$(absolute "$2")"

require_tools "the Audacity test" audacity xdotool
module="$(dpkg -L audacity 2> /dev/null | grep '/mod-script-pipe\.so$' | head -n 1 || true)"
[ -n "$module" ] || skip "the Audacity test: Audacity's scripting module (mod-script-pipe) is not installed"
[ -n "${DISPLAY:-}" ] || skip "the Audacity test: no X display (run it through scripts/run-with-display.sh)"
if [ -n "$editor" ]; then
    require_tools "the Audacity editor test" xwininfo import
    if [ ! -x "${3:-}" ] || [ ! -f "${4:-}" ]; then
        skip "the Audacity editor test: a test program was not built"
    fi
    landmarks="$(absolute "$3")"
    preload="$(absolute "$4")"
    suil_module="$(dpkg -L libsuil-0-0 2> /dev/null | grep '/libsuil_x11_in_gtk3\.so$' | head -n 1 || true)"
    [ -n "$suil_module" ] || skip "the Audacity editor test: suil's module for X11 UIs in GTK 3 (libsuil-0-0) is not installed"
fi

to_pipe="/tmp/audacity_script_pipe.to.$(id -u)"
from_pipe="/tmp/audacity_script_pipe.from.$(id -u)"

if pgrep -u "$(id -u)" -x audacity > /dev/null; then
    echo "FAIL: another Audacity of this user is running: its scripting pipe would be shared" >&2
    exit 1
fi
rm -f "$to_pipe" "$from_pipe"   # left by an Audacity that did not end cleanly

work="$(mktemp -d)"
audacity_pid=""

stop_audacity () {
    [ -n "$audacity_pid" ] || return 0
    kill "$audacity_pid" 2> /dev/null || true
    wait_for 20 eval "! kill -0 $audacity_pid 2> /dev/null" || kill -KILL "$audacity_pid" 2> /dev/null || true
    wait "$audacity_pid" 2> /dev/null || true
    audacity_pid=""
    rm -f "$to_pipe" "$from_pipe"
}

cleanup () {
    exec 3>&- 4<&- 2> /dev/null || true
    stop_audacity
    rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
mkdir -p "$HOME/.lv2" "$HOME/.audacity-data"
cp -R "$bundle" "$HOME/.lv2/"
installed="$HOME/.lv2/$(basename "$bundle")"
registry="$HOME/.audacity-data/pluginregistry.cfg"

# write_config MODULE-STATE TEMP-DIR: Audacity's settings (its legacy profile
# folder, which it uses when it exists): English, no splash screen, this
# version's settings (an older or missing version resets them), the scripting
# module's state (0 off, 1 on), projects' temporary files inside the test's
# folder, and WAV exported as 32-bit float.
write_config () {
    local stamp
    stamp="$(date -d "@$(stat -c %Y "$module")" +%Y-%m-%dT%H:%M:%S)"
    mkdir -p "$2"
    cat > "$HOME/.audacity-data/audacity.cfg" <<EOF
[Module]
mod-script-pipe=$1
[ModulePath]
mod-script-pipe=$module
[ModuleDateTime]
mod-script-pipe=$stamp
[GUI]
ShowSplashScreen=0
[Locale]
Language=en
[Version]
Major=3
Minor=2
Micro=4
[Directories]
TempDir=$2
[FileFormats]
ExportFormat_SF1=65542
[FileFormats/ExportFormat_SF1_Type]
WAV_10000=6
EOF
}

# start_audacity NAME [VARIABLE=VALUE...]: Audacity, logging to
# audacity-NAME.log, with those variables in its environment.
start_audacity () {
    env "${@:2}" audacity > "$work/audacity-$1.log" 2>&1 &
    audacity_pid=$!
}

has_window () { xdotool search --onlyvisible --name "$1" > /dev/null 2>&1; }

# The registry's entry for the plug-in: its lines from Path= to the next section.
entry () { awk '/^\[/ { inside = 0 } /^Path=urn:zuv:knar$/ { inside = 1 } inside' "$registry" 2> /dev/null; }
registered () { entry | grep -q '^Valid='; }
field () { entry | sed -n "s/^$1=//p"; }

# 1. The scan: a first start, without the scripting module.
write_config 0 "$work/temp-scan"
start_audacity scan
if ! wait_for 300 registered; then
    echo "FAIL: Audacity's scan did not register the plug-in in five minutes" >&2
    tail -n 20 "$work/audacity-scan.log" >&2
    exit 1
fi
# The scan is over when its progress window has gone and the main window is up.
wait_for 300 eval '! has_window "^Searching for plugins$" && has_window "^Audacity$"' || true
stop_audacity

check "Audacity's scan registers the LV2 as valid (its validator instantiated it)" eval 'entry | grep -qx "Valid=1"'
check "Audacity's scan registers the LV2 as enabled" eval 'entry | grep -qx "Enabled=1"'

# Audacity keeps an effect's settings, its user presets among them, in
# pluginsettings.cfg under the base64 of Effect_FAMILY_VENDOR_SYMBOL (the
# registry's fields; the file escapes : and =), and reads the file when it
# starts: the presets are written before the second start.
effect_name="$(field Name)"
settings_file="$HOME/.audacity-data/pluginsettings.cfg"
settings_group="pluginsettings/base64\\:$(printf 'Effect_%s_%s_%s' "$(field EffectFamily)" "$(field Vendor)" "$(field Symbol)" \
    | base64 -w 0 | sed 's/=/\\=/g')/private"

programs=("Vocal Level" "Drum Smack" "Bus Glue" "Bass Control" "Squash")
cases=()

# store_preset NAME VALUES: the user preset NAME stored with VALUES as Audacity
# keys them (the ports' names).
store_preset () {
    printf '[%s/UserPresets/%s]\nParameters=%s\n' "$settings_group" "$1" "$(sed -E 's/=([^ ]*)/="\1"/g' <<< "$2")" >> "$settings_file"
}

# user_preset NAME VALUES IDS: a case, the user preset NAME stored with VALUES,
# against knar render with the parameters' IDS (Enabled=0 is bypass=1).
user_preset () {
    store_preset "$1" "$2"
    # shellcheck disable=SC2086 # the IDs and values hold no spaces
    cases+=("the user preset $1 ($2)|Use_Preset=\"User Preset:$1\"|$(printf -- '--set %s ' $3)")
}

# factory_preset N [WHAT KNAR-ARGUMENTS]: a case, the factory preset of program
# N by its label against knar render --program N.
factory_preset () {
    cases+=("the factory preset \"${programs[$1]}\"${2:-}|Use_Preset=\"Factory Preset:${programs[$1]}\"|--program $1 ${3:-}")
}

# The cases, each a label, the effect command's arguments and knar render's,
# in order: Audacity keeps the effect's last settings from one command to the
# next, and a factory preset holds no Enabled (it leaves the bypass as it is).
# Attack's minimum (0.1) is not among the ends: Audacity 3.2 refuses a value
# below a port's minimum, which it holds as a float (0.100000001), and it
# reads "0.1" as a double, so a preset with Attack="0.1" does not load.
cases+=("the effect at its defaults||")
user_preset Bypassed "Threshold=-30 Ratio=8 Attack=1 Release=300 Makeup=6 Mix=50 Enabled=0" \
    "threshold=-30 ratio=8 attack=1 release=300 makeup=6 mix=50 bypass=1"
factory_preset 4 " after the user preset Bypassed, which it leaves bypassed" "--set bypass=1"
user_preset Firm "Threshold=-30 Ratio=8 Attack=1 Release=300 Makeup=6 Mix=50 Enabled=1" \
    "threshold=-30 ratio=8 attack=1 release=300 makeup=6 mix=50"
user_preset Ends "Threshold=-60 Ratio=20 Attack=200 Release=5 Makeup=24 Mix=100 Enabled=1" \
    "threshold=-60 ratio=20 attack=200 release=5 makeup=24 mix=100"
for n in "${!programs[@]}"; do
    factory_preset "$n"
done

# 2. A second start with the scripting module: the effect applied and exported.
write_config 1 "$work/temp-script"
environment=()
if [ -n "$editor" ]; then
    # 4. The threshold at -30 dB, the rest at their defaults (the preset is
    # applied once the pipe is open), and the effect's menu item bound to
    # Ctrl+Alt+Shift+K, stored under the command's name, for an effect its
    # plug-in ID (Effect_FAMILY_VENDOR_SYMBOL_PATH; the file escapes all but
    # letters, digits and @_/-!.*%()).
    store_preset Editor "Threshold=-30 Ratio=3 Attack=10 Release=120 Makeup=0 Mix=100 Enabled=1"
    printf '[NewKeys]\n%s=Ctrl+Alt+Shift+K\n' "$(printf 'Effect_%s_%s_%s_%s' "$(field EffectFamily)" "$(field Vendor)" "$(field Symbol)" "$(field Path)" \
        | sed 's|[^[:alnum:]@_/!.*%()-]|\\&|g')" >> "$HOME/.audacity-data/audacity.cfg"
    # Debian's Audacity 3.2 empties SUIL_MODULE_DIR before it loads an LV2 UI,
    # so suil finds no module to embed the editor's X11 window in the GTK
    # dialog and Audacity shows its plain view of the ports: the preloaded
    # library answers suil's getenv with the folder of suil's modules.
    environment=(LD_PRELOAD="$preload" KNAR_SUIL_MODULE_DIR="$(dirname "$suil_module")")
fi
start_audacity script "${environment[@]}"
# The pipe answers once the main window is up.
# shellcheck disable=SC2016 # expanded by eval, on each try
if ! wait_for 120 eval 'test -p "$to_pipe" -a -p "$from_pipe" && has_window "^Audacity$"'; then
    echo "FAIL: Audacity's scripting pipe did not open" >&2
    tail -n 20 "$work/audacity-script.log" >&2
    exit 1
fi

exec 3> "$to_pipe"
exec 4< "$from_pipe"

# same_as_knar LABEL EXPORTED "OPTIONS": Audacity's export of the signal equals
# `knar render` of it with OPTIONS (--program, --set ...), sample for sample.
same_as_knar () {
    local expected="${2%.wav}-expected.wav"
    # shellcheck disable=SC2086 # the IDs and values hold no spaces
    "$knar" render "$signal" "$expected" --bundle "$installed" $3 > /dev/null
    same_audio "$1" "$2" "$expected"
}

# send COMMAND: sends one scripting command and prints its answer; fails unless
# Audacity reports it finished OK. An answer ends with its status line and an
# empty line. An effect that cannot load the settings asked for says so in a
# message box named after it, and waits: that fails the command too, and the
# box is closed (Audacity then applies the settings the effect had). The
# effect's progress window has the same name, but it has gone after 10 s
# without an answer.
send () {
    local line="" part status=1 refused=0 idle=0 box
    echo "$1" >&3
    while [ $idle -lt 300 ]; do
        if IFS= read -r -t 1 part <&4; then
            line+="$part"
            case "$line" in
                "BatchCommand finished: OK") status=$refused; IFS= read -r -t 5 line <&4 || true; break ;;
                "BatchCommand finished:"*) IFS= read -r -t 5 line <&4 || true; break ;;
                *) echo "$line" ;;
            esac
            line=""
        else
            [ $? -gt 128 ] || break
            line+="$part"
            idle=$((idle + 1))
            [ $idle -ge 10 ] || continue
            for box in $(xdotool search --onlyvisible --name "^$effect_name\$" 2> /dev/null); do
                echo "FAIL: $1: Audacity could not load the settings (its message box)" >&2
                refused=1
                xdotool windowfocus --sync "$box" key --window "$box" Return || true
            done
        fi
    done
    return $status
}

# The signal: knar's demo material (8 s of stereo at 48 kHz).
mkdir -p "$work/signal"
(cd "$work/signal" && "$knar" demo . > /dev/null)
signal="$work/signal/input.wav"

# The effect's scripting command, as Audacity names it from the plug-in's name.
send "GetInfo: Type=Commands Format=Brief" > "$work/commands.txt" || true
command_id="$(awk -F'"' -v name="$effect_name" '$4 == name { print $2; exit }' "$work/commands.txt")"
check "Audacity lists the LV2 among its effects ($command_id)" test -n "$command_id"
[ -n "$command_id" ] || exit 1

if [ -n "$editor" ]; then
    project_window="$(xdotool search --onlyvisible --name '^Audacity$' | head -n 1)"

    # The effect's dialog (named after it) and the editor's own X window in it,
    # the innermost of its 760 x 430 windows (suil's socket and plug hold it),
    # in `dialog` and `window`.
    has_editor () {
        dialog="$(xdotool search --onlyvisible --name "^$effect_name\$" 2> /dev/null | head -n 1)"
        [ -n "$dialog" ] || return 1
        window="$(xwininfo -id "$dialog" -tree 2> /dev/null | grep -E ' 760x430[+]' | tail -n 1 | awk '{ print $1 }')"
        [ -n "$window" ]
    }

    # keep_dialog NAME: the dialog's picture in KNAR_SCREENSHOT_DIR, when set.
    keep_dialog () { [ -z "${KNAR_SCREENSHOT_DIR:-}" ] || import -window "$dialog" "$KNAR_SCREENSHOT_DIR/$1.png"; }

    # The dialog for the selection, by the shortcut pressed on the project's window.
    open_dialog () {
        xdotool windowfocus --sync "$project_window" key ctrl+alt+shift+k
        if ! wait_for 30 has_editor; then
            if [ -n "$dialog" ]; then
                keep_dialog audacity-dialog-without-editor
                echo "FAIL: the effect's dialog shows no editor of the plug-in's own" >&2
            else
                echo "FAIL: the shortcut bound to the effect's menu item opened no dialog" >&2
            fi
            return 1
        fi
        sleep 1   # the editor draws the values Audacity gave it
    }

    # The dialog's Apply button, right on its top bar (49 px left of its right
    # edge); then the dialog and the effect's progress window (of the same name)
    # have gone.
    apply () {
        local width
        width="$(xwininfo -id "$dialog" | awk '/Width:/ { print $2 }')"
        xdotool mousemove --window "$dialog" $((width - 49)) 21 click 1
        # shellcheck disable=SC2016 # expanded by eval, on each try
        wait_for 120 eval '! has_window "^$effect_name\$"'
    }

    # The cases, in order (Audacity keeps the settings applied for the next
    # dialog): a label, the clicks in the editor (X,Y in its own coordinates)
    # and knar render's arguments. The preset selector's box (504,32 142 x 28)
    # opens a list of the five programs, 26 px a row under it: "Squash" is the
    # fifth. Bypass is the button at 654,30 84 x 32.
    editor_cases=(
        "preset selector, \"Squash\" chosen|575,46 555,178|--program 4"
        "Bypass pressed|696,46|--program 4 --set bypass=1"
        "Bypass pressed again in the next dialog|696,46|--program 4"
    )

    # The user preset Editor applied once, its audio removed: the first dialog
    # opens with its settings.
    if ! { send "Import2: Filename=\"$signal\"" > /dev/null && send "SelectAll:" > /dev/null \
           && send "$command_id: Use_Preset=\"User Preset:Editor\"" > /dev/null && send "RemoveTracks:" > /dev/null; }; then
        echo "FAIL: Audacity did not apply the user preset Editor" >&2
        exit 1
    fi

    i=0
    for case in "${editor_cases[@]}"; do
        IFS='|' read -r label clicks expected <<< "$case"
        i=$((i + 1))
        exported="$work/audacity-editor-$i.wav"
        if ! { send "Import2: Filename=\"$signal\"" > /dev/null && send "SelectAll:" > /dev/null; }; then
            echo "FAIL: Audacity did not import the signal" >&2
            exit 1
        fi
        open_dialog || exit 1

        if [ $i -eq 1 ]; then
            echo "ok: the effect's dialog shows the plug-in's own editor, an X window of 760 x 430 inside it"
            import -window "$window" "$work/editor.png"
            keep_dialog audacity-editor
            "$knar" snapshot "$work/reference.png" --set threshold=-30 > /dev/null
            if "$landmarks" "$work/reference.png" "$work/editor.png" --silent > "$work/landmarks.log" 2>&1; then
                echo "ok: the editor in Audacity's dialog shows the threshold Audacity holds, the meters empty"
            else
                echo "FAIL: the editor in Audacity's dialog does not show its landmarks:" >&2
                grep -E "Failure|Expected|Which is|actual|empty|FAILED" "$work/landmarks.log" | head -n 20 >&2
                failed=1
            fi
        fi

        for click in $clicks; do
            xdotool mousemove --window "$window" "${click%,*}" "${click#*,}" click 1
            sleep 1
        done
        if ! apply; then
            echo "FAIL: $label: the dialog (or the effect's progress) was still there 120 s after Apply" >&2
            exit 1
        fi
        if send "Export2: Filename=\"$exported\" NumChannels=2" > /dev/null; then
            same_as_knar "Audacity's dialog: the editor's $label, then Apply" "$exported" "$expected"
        else
            echo "FAIL: Audacity did not export after $label" >&2
            failed=1
        fi
        send "RemoveTracks:" > /dev/null || true
    done

    exit $failed
fi

# Each case on a fresh import.
i=0
for case in "${cases[@]}"; do
    IFS='|' read -r label arguments expected <<< "$case"
    i=$((i + 1))
    exported="$work/audacity-$i.wav"
    if send "Import2: Filename=\"$signal\"" > /dev/null \
       && send "SelectAll:" > /dev/null \
       && send "$command_id: $arguments" > /dev/null \
       && send "Export2: Filename=\"$exported\" NumChannels=2" > /dev/null; then
        same_as_knar "Audacity, $label, exported as 32-bit float" "$exported" "$expected"
    else
        echo "FAIL: Audacity did not import, apply $label and export" >&2
        failed=1
    fi
    send "RemoveTracks:" > /dev/null || true
done

# 3. Audacity's record of the effect's factory defaults, written on its first
# use: each input control port by its name (spaces made underscores), with
# its default.
defaults="$(group="[$settings_group/FactoryDefaults]" awk '/^\[/ { inside = ($0 == ENVIRON["group"]) } inside && sub(/^Parameters=/, "")' "$settings_file")"
check "Audacity keys the parameters by the ports' names, with their defaults ($defaults)" \
    test "$defaults" = 'Attack="10" Enabled="1" Makeup="0" Mix="100" Ratio="3" Release="120" Threshold="-18"'

exit $failed
