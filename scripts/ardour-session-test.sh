#!/usr/bin/env bash
# Saves and reloads an Ardour session that uses the plugin, headless, and checks
# that the user's edit made after choosing a program survives the reload.
#
#   scripts/ardour-session-test.sh BUNDLE.vst3
#
# Runs in a private HOME, so the user's own Ardour settings and plug-in cache
# are neither used nor touched.
set -euo pipefail

bundle="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
here="$(cd "$(dirname "$0")/.." && pwd)"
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
mkdir -p "$HOME/.vst3"
cp -R "$bundle" "$HOME/.vst3/"

# Ardour ignores a cache entry unless the plug-in file is strictly older than
# the scan, to the second.
find "$HOME/.vst3" -exec touch -d "@$(( $(date +%s) - 5 ))" {} +
LD_LIBRARY_PATH="$(dirname "$scanner")" "$scanner" -q -f "$HOME/.vst3/$(basename "$bundle")"

run_lua () {
    # luasession may print noise of its own; keep what the scripts print.
    local status=0
    "$lua_host" "$lua_dir/$1" > "$work/$1.out" 2>&1 || status=$?
    if [ $status -ge 128 ]; then
        echo "Ardour itself died with signal $((status - 128)) running $1:" >&2
        tail -n 20 "$work/$1.out" >&2
        exit 1
    fi
    if [ $status -ne 0 ]; then
        echo "$1 failed ($status):" >&2
        tail -n 20 "$work/$1.out" >&2
        exit 1
    fi
    grep -E '^(saved|loaded)-' "$work/$1.out" || true
}

value_of () { grep "^$1" "$work/$2.out" | head -n 1 | awk '{ print $2 }'; }

check () {   # check LABEL ACTUAL EXPECTED
    if awk -v a="$2" -v e="$3" 'BEGIN { d = a - e; exit !(a != "" && d < 0.001 && d > -0.001) }'; then
        echo "ok: $1 ($2)"
    else
        echo "FAIL: $1: makeup is $2 (normalised), expected $3" >&2
        failed=1
    fi
}

failed=0
export KNAR_SESSION_DIR="$work/session" KNAR_SESSION_NAME="knar" KNAR_LUA_DIR="$lua_dir"

run_lua create-session.lua
check "makeup before saving" "$(value_of saved-makeup create-session.lua)" 0.375

run_lua load-session.lua
check "makeup after reloading the session (program 'Bass Control' selected)" \
      "$(value_of loaded-makeup load-session.lua)" 0.375

# The same session without its program reference: the state block alone.
sed -i -e 's/ last-preset-uri="[^"]*"//' -e 's/ last-preset-label="[^"]*"//' "$KNAR_SESSION_DIR/$KNAR_SESSION_NAME.ardour"
run_lua load-session.lua
check "makeup after reloading without the program reference" \
      "$(value_of loaded-makeup load-session.lua)" 0.375

exit $failed
