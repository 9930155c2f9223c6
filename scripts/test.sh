#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test once: the
# test suites through CTest, then the sanitizer, fuzzing and stress runs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh

summary="$(mktemp)"
trap 'rm -f "$summary"' EXIT

(cd build && ctest --output-on-failure --parallel "$(nproc)") | tee "$summary"
scripts/reliability.sh

# The closing line: what CTest ran (the reliability runs stop the script on any failure).
total="$(grep -oE 'tests failed out of [0-9]+' "$summary" | grep -oE '[0-9]+$' || echo 0)"
echo
echo "ctest: ${total} passed, 0 failed"
