#!/usr/bin/env bash
# Cross-builds ZUV KNAR for 64-bit Windows with Debian's mingw-w64 into
# build-windows/ and packages it (scripts/windows-package.sh) into dist/:
#
#   ZUV-KNAR-<version>-windows-x64.zip        the "ZUV KNAR.vst3" bundle, the
#                                             "ZUV KNAR.clap" plug-in, knar.exe,
#                                             the README and the licences
#   ZUV-KNAR-<version>-windows-x64-setup.exe  the NSIS installer of the same
#
#   scripts/windows.sh           build and package
#   scripts/windows.sh --test    the same, and the test-only plain-kernel VST3
#                                that the Windows test (tests/hosts/test_windows.py,
#                                CTest label windows) compares too
#
# Debian's JUCE cannot build for Windows (its package leaves out JUCE's bundled
# codec and image sources), and Debian has libebur128 for Linux only, so both
# come as sources that are not Debian packages, named by:
#   KNAR_JUCE7_DIR     the upstream JUCE 7.0.5 release (JUCE 8 no longer builds with MinGW)
#   KNAR_EBUR128_DIR   libebur128's sources (1.2.6)
# Where they are not set, the copies beside the checkout (../shared, as CI has
# them) are used when present.
set -euo pipefail
cd "$(dirname "$0")/.."

with_test_variant=OFF
[ "${1:-}" = "--test" ] && with_test_variant=ON

if [ -d ../shared ]; then
    shared="$(cd ../shared && pwd)"
    if [ -z "${KNAR_JUCE7_DIR:-}" ] && [ -f "$shared/juce-7.0.5/CMakeLists.txt" ]; then
        KNAR_JUCE7_DIR="$shared/juce-7.0.5"
        echo "JUCE 7.0.5 from $KNAR_JUCE7_DIR"
    fi
    if [ -z "${KNAR_EBUR128_DIR:-}" ] && [ -f "$shared/libebur128-1.2.6/ebur128/ebur128.c" ]; then
        KNAR_EBUR128_DIR="$shared/libebur128-1.2.6"
        echo "libebur128 from $KNAR_EBUR128_DIR"
    fi
fi

if [ -z "${KNAR_JUCE7_DIR:-}" ] || [ -z "${KNAR_EBUR128_DIR:-}" ]; then
    echo "scripts/windows.sh needs KNAR_JUCE7_DIR (the JUCE 7.0.5 release) and KNAR_EBUR128_DIR (libebur128's sources)" >&2
    exit 2
fi

juce_dir="$(cd "$KNAR_JUCE7_DIR" && pwd)"
ebur128_dir="$(cd "$KNAR_EBUR128_DIR" && pwd)"
build_dir="${KNAR_WINDOWS_BUILD_DIR:-build-windows}"
mkdir -p "$build_dir"
build_dir="$(cd "$build_dir" && pwd)"

scripts/install-deps.sh --windows

targets=(Knar_VST3 Knar_CLAP knar)
[ "$with_test_variant" = ON ] && targets+=(KnarPlainKernel_VST3)

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/x86_64-w64-mingw32.cmake" \
    -DKNAR_JUCE_DIR="$juce_dir" -DKNAR_EBUR128_DIR="$ebur128_dir" \
    -DKNAR_CLAP_INCLUDE_DIR=/usr/share/dpf/distrho/src \
    -DKNAR_BUILD_TESTS=OFF -DKNAR_BUILD_BENCHMARKS=OFF -DKNAR_BUILD_PLAIN_KERNEL_VST3="$with_test_variant" > /dev/null
cmake --build "$build_dir" --parallel "$(nproc)" --target "${targets[@]}"

scripts/windows-package.sh "$build_dir" "$juce_dir" "$ebur128_dir" --mingw
