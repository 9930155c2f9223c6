#!/usr/bin/env bash
# The reliability checks that need builds of their own, each building only
# what it runs:
#   1. the unit, end-to-end and reliability tests under AddressSanitizer (with
#      its leak checker) and UndefinedBehaviorSanitizer, built with clang-14,
#      which also builds the state fuzzer and runs it for KNAR_FUZZ_SECONDS
#      (default 60) on the seed corpus and the regressions;
#   2. the concurrency stress tests, in-process and through the VST3 bundle,
#      under ThreadSanitizer (gcc).
# Any sanitizer report, fuzzer finding or test failure fails the script.
# Assumes scripts/install-deps.sh has run.
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds="${KNAR_FUZZ_SECONDS:-60}"
jobs="$(nproc)"

# Every report is fatal; leaks count as reports.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PWD/scripts/sanitizers/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0:suppressions=$PWD/scripts/sanitizers/tsan.supp"
symbolizer="$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)"
if [ -n "$symbolizer" ]; then
    export ASAN_SYMBOLIZER_PATH="$symbolizer" TSAN_SYMBOLIZER_PATH="$symbolizer"
fi

# Instrumented builds: optimised a little (-O1) to build quickly; warnings are
# the normal build's business.
configure() {
    local dir="$1"
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
        -DKNAR_BUILD_BENCHMARKS=OFF -DKNAR_WARNINGS_AS_ERRORS=OFF "$@" > /dev/null
}

section() { echo; echo "== $*"; }

#-------------------------------------------------------------------------------
section "AddressSanitizer + UndefinedBehaviorSanitizer: building"
configure build-asan -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    "-DKNAR_SANITIZERS=address;undefined" -DKNAR_BUILD_FUZZERS=ON
cmake --build build-asan --parallel "$jobs" --target \
    knar_plugin_tests knar_host_tests knar_reliability_tests knar_reliability_host_tests knar_state_fuzzer

for tests in knar_plugin_tests knar_host_tests knar_reliability_tests knar_reliability_host_tests; do
    section "AddressSanitizer + UndefinedBehaviorSanitizer: $tests"
    "build-asan/tests/$tests" --gtest_brief=1
done

# The fuzzer starts from the seed corpus and the regressions (so every input
# that ever failed is checked again) and mutates for KNAR_FUZZ_SECONDS.
section "State fuzzer: ${fuzz_seconds} s"
work_corpus="build-asan/fuzz-corpus"
rm -rf "$work_corpus"
mkdir -p "$work_corpus" build-asan/fuzz-findings
build-asan/fuzz/knar_state_fuzzer -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=1024 \
    -malloc_limit_mb=64 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix=build-asan/fuzz-findings/ "$work_corpus" fuzz/corpus fuzz/regressions

#-------------------------------------------------------------------------------
section "ThreadSanitizer: building"
configure build-tsan -DKNAR_SANITIZERS=thread
cmake --build build-tsan --parallel "$jobs" --target knar_reliability_tests knar_reliability_host_tests

section "ThreadSanitizer: the stress tests"
build-tsan/tests/knar_reliability_tests --gtest_brief=1 --gtest_filter='StressTest.*'
build-tsan/tests/knar_reliability_host_tests --gtest_brief=1 --gtest_filter='Vst3StressTest.*'

echo
echo "Reliability checks passed."
