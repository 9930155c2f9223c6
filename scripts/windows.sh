#!/usr/bin/env bash
# Cross-builds ZUV KNAR for 64-bit Windows with Debian's mingw-w64 into
# build-windows/ and writes into dist/:
#
#   ZUV-KNAR-<version>-windows-x64.zip        the "ZUV KNAR.vst3" bundle, knar.exe,
#                                             the README and the licences
#   ZUV-KNAR-<version>-windows-x64-setup.exe  the NSIS installer of the same
#
#   scripts/windows.sh           build and package
#   scripts/windows.sh --test    the same, and the test-only plain-kernel VST3
#                                that scripts/windows-test.sh compares too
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
version="$(sed -nE 's/^project\(ZuvKnar VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)"
name="ZUV-KNAR-$version-windows-x64"

scripts/install-deps.sh --windows

targets=(Knar_VST3 knar)
[ "$with_test_variant" = ON ] && targets+=(KnarPlainKernel_VST3)

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/x86_64-w64-mingw32.cmake" \
    -DKNAR_JUCE_DIR="$juce_dir" -DKNAR_EBUR128_DIR="$ebur128_dir" \
    -DKNAR_BUILD_TESTS=OFF -DKNAR_BUILD_BENCHMARKS=OFF -DKNAR_BUILD_PLAIN_KERNEL_VST3="$with_test_variant" > /dev/null
cmake --build "$build_dir" --parallel "$(nproc)" --target "${targets[@]}"

# The folder the zip holds and the installer installs from, the binaries stripped.
stage="$build_dir/dist/$name"
rm -rf "$stage"
mkdir -p "$stage/licences"
cp -R "$build_dir/plugin/Knar_artefacts/Release/VST3/ZUV KNAR.vst3" "$stage/"
cp "$build_dir/host/knar.exe" "$stage/"
x86_64-w64-mingw32-strip --strip-unneeded "$stage/knar.exe" "$stage/ZUV KNAR.vst3/Contents/x86_64-win/ZUV KNAR.vst3"

# Text files with Windows line ends, for Notepad.
crlf() { sed 's/\r*$/\r/' "$1" > "$2"; }
crlf README.md "$stage/README.txt"
crlf packaging/windows/LICENCES.txt "$stage/licences/LICENCES.txt"

modules="$juce_dir/modules"
while IFS="|" read -r source target; do
    crlf "$source" "$stage/licences/$target"
done <<LICENCES
$juce_dir/LICENSE.md|JUCE-LICENSE.md
$modules/juce_audio_processors/format_types/VST3_SDK/LICENSE.txt|VST3-SDK-LICENSE.txt
$modules/juce_audio_formats/codecs/flac/Flac Licence.txt|FLAC-LICENSE.txt
$modules/juce_audio_formats/codecs/oggvorbis/Ogg Vorbis Licence.txt|OGG-VORBIS-LICENSE.txt
$modules/juce_graphics/image_formats/pnglib/LICENSE|LIBPNG-LICENSE.txt
$modules/juce_graphics/image_formats/jpglib/README|JPEG-README.txt
$modules/juce_core/zip/zlib/README|ZLIB-README.txt
$modules/juce_audio_processors/format_types/LV2_SDK/lv2/COPYING|LV2-lv2-COPYING.txt
$modules/juce_audio_processors/format_types/LV2_SDK/lilv/COPYING|LV2-lilv-COPYING.txt
$modules/juce_audio_processors/format_types/LV2_SDK/serd/COPYING|LV2-serd-COPYING.txt
$modules/juce_audio_processors/format_types/LV2_SDK/sord/COPYING|LV2-sord-COPYING.txt
$modules/juce_audio_processors/format_types/LV2_SDK/sratom/COPYING|LV2-sratom-COPYING.txt
$ebur128_dir/COPYING|LIBEBUR128-COPYING.txt
/usr/share/doc/mingw-w64-x86-64-dev/copyright|MINGW-W64-COPYRIGHT.txt
LICENCES

# The zip, the README and licences beside the bundle and knar.exe.
mkdir -p dist
rm -f "dist/$name.zip"
(cd "$build_dir/dist" && zip -q -r -X "$OLDPWD/dist/$name.zip" "$name")

# The installer, from the same folder.
size_kb="$(du -sk "$stage" | cut -f1)"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DSIZE_KB="$size_kb" \
    -DOUTFILE="$PWD/dist/$name-setup.exe" packaging/windows/installer.nsi

echo "dist/$name.zip"
echo "dist/$name-setup.exe"
