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
# 2. The effect applied to a test signal at its defaults (Audacity's scripting
#    offers no more: the parameters are LV2 properties, which it does not
#    show) and exported as 32-bit float WAV equals `knar render` of the same
#    signal, sample for sample.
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

bundle="$(absolute "$1")"
knar="$(absolute "$2")"

command -v audacity > /dev/null || skip "the Audacity test: Audacity is not installed (scripts/install-deps.sh --tests)"
module="$(dpkg -L audacity 2> /dev/null | grep '/mod-script-pipe\.so$' | head -n 1 || true)"
[ -n "$module" ] || skip "the Audacity test: Audacity's scripting module (mod-script-pipe) is not installed"
command -v xdotool > /dev/null || skip "the Audacity test: xdotool is not installed (scripts/install-deps.sh --tests)"
[ -n "${DISPLAY:-}" ] || skip "the Audacity test: no X display (run it through scripts/run-with-display.sh)"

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

start_audacity () {
    audacity > "$work/audacity-$1.log" 2>&1 &
    audacity_pid=$!
}

has_window () { xdotool search --onlyvisible --name "$1" > /dev/null 2>&1; }

# The registry's entry for the plug-in: its lines from Path= to the next section.
entry () { awk '/^\[/ { inside = 0 } /^Path=urn:zuv:knar$/ { inside = 1 } inside' "$registry" 2> /dev/null; }
registered () { entry | grep -q '^Valid='; }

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

# 2. A second start with the scripting module: the effect applied and exported.
write_config 1 "$work/temp-script"
start_audacity script
# The pipe answers once the main window is up.
if ! wait_for 120 eval 'test -p "$to_pipe" -a -p "$from_pipe" && has_window "^Audacity$"'; then
    echo "FAIL: Audacity's scripting pipe did not open" >&2
    tail -n 20 "$work/audacity-script.log" >&2
    exit 1
fi

exec 3> "$to_pipe"
exec 4< "$from_pipe"

# send COMMAND: sends one scripting command and prints its answer; fails unless
# Audacity reports it finished OK. An answer ends with its status line and an
# empty line.
send () {
    local line status=1
    echo "$1" >&3
    while IFS= read -r -t 300 line <&4; do
        case "$line" in
            "BatchCommand finished: OK") status=0; IFS= read -r -t 5 line <&4 || true; break ;;
            "BatchCommand finished:"*) IFS= read -r -t 5 line <&4 || true; break ;;
            *) echo "$line" ;;
        esac
    done
    return $status
}

# The signal: knar's demo material (8 s of stereo at 48 kHz).
mkdir -p "$work/signal"
(cd "$work/signal" && "$knar" demo . > /dev/null)
signal="$work/signal/input.wav"

# The effect's scripting command, as Audacity names it from the plug-in's name.
send "GetInfo: Type=Commands Format=Brief" > "$work/commands.txt" || true
command_id="$(awk -F'"' '$4 == "ZUV KNAR" { print $2; exit }' "$work/commands.txt")"
check "Audacity lists the LV2 among its effects ($command_id)" test -n "$command_id"

exported="$work/audacity.wav"
if [ -n "$command_id" ] \
   && send "Import2: Filename=\"$signal\"" > /dev/null \
   && send "SelectAll:" > /dev/null \
   && send "$command_id:" > /dev/null \
   && send "Export2: Filename=\"$exported\" NumChannels=2" > /dev/null; then
    "$knar" render "$signal" "$work/expected.wav" --bundle "$installed" > /dev/null
    same_audio "Audacity, the effect at its defaults, exported as 32-bit float" "$exported" "$work/expected.wav"
else
    echo "FAIL: Audacity did not import, apply the effect and export" >&2
    failed=1
fi

exit $failed
