#!/usr/bin/env bash
# The JUCE 8 leg: builds the plugin, knar and the tests against a JUCE 8
# source tree (KNAR_JUCE8_DIR) in build-juce8/, warnings as errors, and runs
# the plugin, end-to-end, real-time, editor, conformance and real-host suites
# there (Ardour, Audacity, jalv, the command-line LV2 processors and Qtractor
# with the CLAP among them). The sanitizer and fuzzing runs belong to the main
# build alone.
# Assumes scripts/install-deps.sh has run.
set -euo pipefail
cd "$(dirname "$0")/.."

juce_dir="${KNAR_JUCE8_DIR:?KNAR_JUCE8_DIR must name a JUCE 8 source tree}"
juce_dir="$(cd "$juce_dir" && pwd)"

cmake -S . -B build-juce8 -G Ninja -DCMAKE_BUILD_TYPE=Release -DKNAR_JUCE_DIR="$juce_dir" \
    -DKNAR_BUILD_BENCHMARKS=OFF > /dev/null
# knar_suites: the bundles, knar and every program the suites run (the
# reliability suites, and the benchmarks, belong to the main build).
cmake --build build-juce8 --parallel "$(nproc)" --target knar_suites

cd build-juce8
ctest --output-on-failure --parallel "$(nproc)" --label-regex '^(plugin|host|realtime|ui|conformance)$'

# The real hosts after the rest, one at a time: they start whole applications
# and servers of their own, which the in-process suites need not share the
# two cores with.
ctest --output-on-failure --label-regex '^(hosts|ardour)$'
