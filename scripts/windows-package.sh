#!/usr/bin/env bash
# Packages a Windows build of ZUV KNAR into dist/:
#
#   ZUV-KNAR-<version>-windows-x64.zip        the "ZUV KNAR.vst3" bundle, the
#                                             "ZUV KNAR.clap" plug-in (when built),
#                                             knar.exe, the README and the licences
#   ZUV-KNAR-<version>-windows-x64-setup.exe  the NSIS installer of the same
#
#   scripts/windows-package.sh BUILD_DIR JUCE_DIR EBUR128_DIR [--mingw]
#
# BUILD_DIR is scripts/windows.sh's MinGW cross build (--mingw: its binaries
# are stripped and the MinGW runtime's licence goes with them) or
# scripts/windows-msvc.sh's build on Windows. Needs makensis and zip (or 7z).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="$(cd "$1" && pwd)"
juce_dir="$(cd "$2" && pwd)"
ebur128_dir="$(cd "$3" && pwd)"
mingw=no
[ "${4:-}" = "--mingw" ] && mingw=yes

version="$(sed -nE 's/^project\(ZuvKnar VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)"
name="ZUV-KNAR-$version-windows-x64"

# A multi-configuration build (Visual Studio) puts knar.exe in a folder of its configuration.
knar="$build_dir/host/knar.exe"
[ -f "$knar" ] || knar="$build_dir/host/Release/knar.exe"

# The folder the zip holds and the installer installs from.
stage="$build_dir/dist/$name"
rm -rf "$stage"
mkdir -p "$stage/licences"
cp -R "$build_dir/plugin/Knar_artefacts/Release/VST3/ZUV KNAR.vst3" "$stage/"
cp "$knar" "$stage/"
clap="$build_dir/plugin/Knar_artefacts/Release/CLAP/ZUV KNAR.clap"
binaries=("$stage/knar.exe" "$stage/ZUV KNAR.vst3/Contents/x86_64-win/ZUV KNAR.vst3")
if [ -f "$clap" ]; then
    cp "$clap" "$stage/"
    binaries+=("$stage/ZUV KNAR.clap")
else
    echo "no CLAP in $build_dir: the packages carry the VST3 alone"
fi
if [ "$mingw" = yes ]; then
    x86_64-w64-mingw32-strip --strip-unneeded "${binaries[@]}"
fi

# Text files with Windows line ends, for Notepad.
crlf() { sed 's/\r*$/\r/' "$1" > "$2"; }
crlf README.md "$stage/README.txt"
crlf packaging/windows/LICENCES.txt "$stage/licences/LICENCES.txt"
crlf LICENSE "$stage/licences/LICENSE.txt"

modules="$juce_dir/modules"
licences="$juce_dir/LICENSE.md|JUCE-LICENSE.md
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
$ebur128_dir/COPYING|LIBEBUR128-COPYING.txt"
[ "$mingw" = yes ] && licences+="
/usr/share/doc/mingw-w64-x86-64-dev/copyright|MINGW-W64-COPYRIGHT.txt"

while IFS="|" read -r source target; do
    crlf "$source" "$stage/licences/$target"
done <<< "$licences"

# The zip, the README and licences beside the bundle and knar.exe.
mkdir -p dist
rm -f "dist/$name.zip"
if command -v zip > /dev/null; then
    (cd "$build_dir/dist" && zip -q -r -X "$OLDPWD/dist/$name.zip" "$name")
else
    (cd "$build_dir/dist" && 7z a -tzip -bd "$OLDPWD/dist/$name.zip" "$name" > /dev/null)
fi

# The installer, from the same folder; makensis on Windows reads Windows paths.
native() { if command -v cygpath > /dev/null; then cygpath -w "$1"; else echo "$1"; fi; }
size_kb="$(du -sk "$stage" | cut -f1)"
makensis -V2 -DVERSION="$version" -DSTAGE="$(native "$stage")" -DSIZE_KB="$size_kb" \
    -DOUTFILE="$(native "$PWD/dist/$name-setup.exe")" packaging/windows/installer.nsi

echo "dist/$name.zip"
echo "dist/$name-setup.exe"
