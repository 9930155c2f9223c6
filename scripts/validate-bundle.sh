#!/usr/bin/env bash
# Runs one of the hosts' own conformance checks on a plugin bundle (VST3, or
# LV2 for pluginval, CLAP for clap-validator):
#
#   scripts/validate-bundle.sh vst3-validator|pluginval|clap-validator BUNDLE
#
#   vst3-validator  the VST3 SDK's validator, extensive mode (-e); it must
#                   report 0 failed tests. Found through KNAR_VST3_VALIDATOR.
#   pluginval       pluginval at strictness level 10, with a display (Xvfb when
#                   there is none). Found through KNAR_PLUGINVAL.
#   clap-validator  the CLAP project's validator (validate); it must report 0
#                   failed tests. Found through KNAR_CLAP_VALIDATOR.
#
# Neither is a Debian package: without the variable the check says so in one
# line and exits with 77, which CTest counts as skipped.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
tool="$1"
bundle="$2"

case "$tool" in
    vst3-validator) variable=KNAR_VST3_VALIDATOR ;;
    pluginval)      variable=KNAR_PLUGINVAL ;;
    clap-validator) variable=KNAR_CLAP_VALIDATOR ;;
    *) echo "unknown check '$tool' (vst3-validator, pluginval or clap-validator)" >&2; exit 2 ;;
esac

program="${!variable:-}"

if [ -z "$program" ]; then
    echo "skipped: $tool is not installed here (set $variable to run it)"
    exit 77
fi

if [ ! -x "$program" ]; then
    echo "$variable names $program, which is not an executable" >&2
    exit 1
fi

log="$(mktemp)"
work="$(mktemp -d)"
trap 'rm -rf "$log" "$work"' EXIT

if [ "$tool" = vst3-validator ]; then
    status=0
    "$program" -e "$bundle" > "$log" 2>&1 || status=$?
    result="$(grep -E '^Result: [0-9]+ tests passed, [0-9]+ tests failed' "$log" | tail -n 1 || true)"
    echo "vst3-validator: ${result:-no result line}"

    if [ $status -ne 0 ] || [ -z "$result" ] || ! grep -q ' 0 tests failed$' <<< "$result"; then
        grep -E '^\[?(Failed|Error)|FAILED|failed' "$log" | head -n 40 >&2 || true
        exit 1
    fi
    exit 0
fi

if [ "$tool" = clap-validator ]; then
    status=0
    "$program" validate "$bundle" > "$log" 2>&1 || status=$?
    result="$(grep -E '[0-9]+ tests run, [0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1 || true)"
    echo "clap-validator: ${result:-no result line}"

    if [ $status -ne 0 ] || [ -z "$result" ] || ! grep -qE ' 0 failed' <<< "$result"; then
        tail -n 60 "$log" >&2
        exit 1
    fi
    exit 0
fi

# pluginval keeps settings and logs under HOME: give it a private one. The
# timeout only guards against a hang; a loaded machine may be slow.
status=0
HOME="$work" "$here/run-with-display.sh" "$program" --strictness-level 10 --timeout-ms 600000 \
    --output-dir "$work" --validate "$bundle" > "$log" 2>&1 || status=$?

if [ $status -ne 0 ] || ! grep -q '^SUCCESS' "$log"; then
    tail -n 60 "$log" >&2
    echo "pluginval: FAILED (exit status $status)" >&2
    exit 1
fi

echo "pluginval: SUCCESS at strictness level 10"
