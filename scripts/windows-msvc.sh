#!/usr/bin/env bash
# Builds, tests, validates and packages ZUV KNAR on Windows with Microsoft's
# toolchain (Visual Studio 2022, its ClangCL toolset) against JUCE 8, in Git
# Bash (the release workflow's Windows job runs it):
#
#   scripts/windows-msvc.sh
#
# Builds the VST3, the CLAP (with KNAR_CLAP_DIR) and knar.exe into
# build-msvc/, runs the in-process suites (plugin, ui) and knar's demo through
# the VST3 and the CLAP, the VST3 SDK's validator and pluginval at strictness
# 10 on the VST3 and clap-validator on the CLAP, then packages the zip and the
# NSIS installer (scripts/windows-package.sh) into dist/.
#
# The compressor kernel is written with the GCC/Clang vector extensions, which
# Microsoft's own compiler (cl.exe) does not have: the ClangCL toolset compiles
# it with Clang against Microsoft's libraries, runtime and linker.
#
# Named by variables:
#   KNAR_JUCE8_DIR      a JUCE 8 release's sources (required)
#   KNAR_EBUR128_DIR    libebur128's sources (required)
#   KNAR_GTEST_DIR      GoogleTest's sources, for the in-process suites
#   KNAR_CLAP_DIR       the CLAP headers' release (its include/ folder), for the CLAP
#   KNAR_VST3_VALIDATOR, KNAR_PLUGINVAL, KNAR_CLAP_VALIDATOR
#                       as on Linux (scripts/build-validators.sh)
# Each one missing (but the first two) is skipped with one line.
set -euo pipefail
cd "$(dirname "$0")/.."

case "$(uname -s)" in
    MINGW*|MSYS*|CYGWIN*) ;;
    *) echo "scripts/windows-msvc.sh builds on Windows only (scripts/windows.sh cross-builds with MinGW)" >&2; exit 2 ;;
esac
juce_dir="$(cd "${KNAR_JUCE8_DIR:?KNAR_JUCE8_DIR must name a JUCE 8 source tree}" && pwd)"
ebur128_dir="$(cd "${KNAR_EBUR128_DIR:?KNAR_EBUR128_DIR must name the sources of libebur128}" && pwd)"
build_dir="${KNAR_MSVC_BUILD_DIR:-build-msvc}"
jobs="${NUMBER_OF_PROCESSORS:-2}"

tests=OFF
targets=(Knar_VST3 knar)
clap_headers=""
if [ -n "${KNAR_CLAP_DIR:-}" ]; then
    clap_headers="$(cd "$KNAR_CLAP_DIR/include" && pwd)"
    targets+=(Knar_CLAP)
else
    echo "skipping the CLAP: KNAR_CLAP_DIR is not set"
fi
if [ -n "${KNAR_GTEST_DIR:-}" ]; then
    tests=ON
    targets+=(knar_plugin_tests knar_ui_tests)
else
    echo "skipping the in-process suites: KNAR_GTEST_DIR is not set"
fi

# The C and C++ runtimes go inside the binaries, as in the MinGW build: users
# need nothing installed beside them.
cmake -S . -B "$build_dir" -G "Visual Studio 17 2022" -A x64 -T ClangCL \
    -DCMAKE_MSVC_RUNTIME_LIBRARY=MultiThreaded \
    -DKNAR_JUCE_DIR="$juce_dir" -DKNAR_EBUR128_DIR="$ebur128_dir" \
    -DKNAR_BUILD_TESTS="$tests" -DKNAR_GTEST_DIR="${KNAR_GTEST_DIR:-}" -DKNAR_BUILD_BENCHMARKS=OFF \
    -DKNAR_CLAP_INCLUDE_DIR="$clap_headers"
cmake --build "$build_dir" --config Release --parallel "$jobs" --target "${targets[@]}"

vst3="$build_dir/plugin/Knar_artefacts/Release/VST3/ZUV KNAR.vst3"
clap="$build_dir/plugin/Knar_artefacts/Release/CLAP/ZUV KNAR.clap"
knar="$build_dir/host/Release/knar.exe"

if [ "$tests" = ON ]; then
    (cd "$build_dir" && ctest --output-on-failure -C Release --parallel "$jobs" --label-regex '^(plugin|ui)$')
fi
demo="$(mktemp -d)"
"$knar" info "$vst3"
"$knar" demo "$demo" --bundle "$vst3"
if [ -n "$clap_headers" ]; then
    "$knar" info "$clap"
    "$knar" demo "$demo/clap" --bundle "$clap"
fi
rm -rf "$demo"

# The hosts' conformance checks (exit status 77: the tool is not there, which
# the check says in one line).
scripts/validate-bundle.sh vst3-validator "$vst3" || [ $? -eq 77 ]
scripts/validate-bundle.sh pluginval "$vst3" || [ $? -eq 77 ]
[ -z "$clap_headers" ] || scripts/validate-bundle.sh clap-validator "$clap" || [ $? -eq 77 ]

# NSIS, which Windows runners carry, is not always on PATH.
command -v makensis > /dev/null || PATH="/c/Program Files (x86)/NSIS:$PATH"
scripts/windows-package.sh "$build_dir" "$juce_dir" "$ebur128_dir"
