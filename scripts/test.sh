#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test once: the
# lint of the release workflow and the scripts (scripts/lint.sh), the test
# suites through CTest (the hosts' conformance checks among them), the JUCE 8
# leg, the Windows leg, then the sanitizer, fuzzing and stress runs.
#
# Tools that are not Debian packages are used when these name them, and
# skipped with a line saying so when they do not:
#   KNAR_VST3_VALIDATOR  the VST3 SDK's validator
#   KNAR_PLUGINVAL       pluginval
#   KNAR_JUCE8_DIR       a JUCE 8 source tree for the JUCE 8 leg
#   KNAR_JUCE7_DIR       the JUCE 7.0.5 release for the Windows leg (with
#                        KNAR_EBUR128_DIR, libebur128's sources), and
#   KNAR_VST3_VALIDATOR_EXE  the validator's Windows build, run there under Wine
# Under CI (CI=true) each one that ../shared provides is used.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${CI:-}" = true ] && [ -d ../shared ]; then
    shared="$(cd ../shared && pwd)"
    [ -x "$shared/tools/vst3-validator" ] && : "${KNAR_VST3_VALIDATOR:=$shared/tools/vst3-validator}"
    [ -x "$shared/tools/pluginval" ] && : "${KNAR_PLUGINVAL:=$shared/tools/pluginval}"
    [ -f "$shared/juce-8.0.9/CMakeLists.txt" ] && : "${KNAR_JUCE8_DIR:=$shared/juce-8.0.9}"
    [ -f "$shared/juce-7.0.5/CMakeLists.txt" ] && : "${KNAR_JUCE7_DIR:=$shared/juce-7.0.5}"
    [ -f "$shared/libebur128-1.2.6/ebur128/ebur128.c" ] && : "${KNAR_EBUR128_DIR:=$shared/libebur128-1.2.6}"
    [ -f "$shared/tools/vst3-validator.exe" ] && : "${KNAR_VST3_VALIDATOR_EXE:=$shared/tools/vst3-validator.exe}"
fi
export KNAR_VST3_VALIDATOR="${KNAR_VST3_VALIDATOR:-}" KNAR_PLUGINVAL="${KNAR_PLUGINVAL:-}"

[ -n "$KNAR_VST3_VALIDATOR" ] || echo "skipping the VST3 SDK validator: KNAR_VST3_VALIDATOR is not set"
[ -n "$KNAR_PLUGINVAL" ] || echo "skipping pluginval: KNAR_PLUGINVAL is not set"
[ -n "${KNAR_JUCE8_DIR:-}" ] || echo "skipping the JUCE 8 leg: KNAR_JUCE8_DIR is not set"
[ -n "${KNAR_JUCE7_DIR:-}" ] || echo "skipping the Windows leg: KNAR_JUCE7_DIR is not set"

# The Windows leg compares its renders with this build's, through the shipped
# VST3 and the test-only one on the plain kernel.
windows_leg=OFF
[ -n "${KNAR_JUCE7_DIR:-}" ] && windows_leg=ON

scripts/install-deps.sh --tests

scripts/build.sh -DKNAR_BUILD_TESTS=ON -DKNAR_BUILD_BENCHMARKS=ON -DKNAR_BUILD_PLAIN_KERNEL_VST3="$windows_leg"

# What the release workflow runs on macOS and Windows, checked as far as this
# machine can: the workflow, the scripts and the Apple configure step.
KNAR_JUCE8_DIR="${KNAR_JUCE8_DIR:-}" KNAR_EBUR128_DIR="${KNAR_EBUR128_DIR:-}" scripts/lint.sh

summaries="$(mktemp)"
trap 'rm -f "$summaries"' EXIT

# The Windows test (label windows) proves the Windows leg's build, made below.
(cd build && ctest --output-on-failure --parallel "$(nproc)" --label-exclude '^windows$') | tee -a "$summaries"

if [ -n "${KNAR_JUCE8_DIR:-}" ]; then
    echo
    echo "== The JUCE 8 leg ($KNAR_JUCE8_DIR)"
    KNAR_JUCE8_DIR="$KNAR_JUCE8_DIR" scripts/juce8-leg.sh | tee -a "$summaries"
fi

if [ "$windows_leg" = ON ]; then
    echo
    echo "== The Windows leg ($KNAR_JUCE7_DIR, under Wine)"
    started=$SECONDS
    KNAR_JUCE7_DIR="$KNAR_JUCE7_DIR" KNAR_EBUR128_DIR="${KNAR_EBUR128_DIR:-}" scripts/windows.sh --test
    # KNAR_WINDOWS_LEG=1: a part of the Windows build missing fails the test instead of skipping it.
    (cd build && KNAR_WINDOWS_LEG=1 KNAR_VST3_VALIDATOR_EXE="${KNAR_VST3_VALIDATOR_EXE:-}" \
        ctest --output-on-failure --label-regex '^windows$') \
        | tee -a "$summaries"
    echo "the Windows leg took $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s"
fi

scripts/reliability.sh

# The closing line: what CTest ran over both legs (any failure stops the script before it).
count() { grep -oE "$1" "$summaries" | grep -oE '[0-9]+' | awk '{ n += $1 } END { print n + 0 }'; }
total="$(count 'tests failed out of [0-9]+')"
skipped="$(grep -cE '^\s*[0-9]+ - .*\(Skipped\)$' "$summaries" || true)"
echo
echo "ctest: $((total - skipped)) passed, 0 failed, ${skipped} skipped"
