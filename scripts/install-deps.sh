#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, skipping those already
# present. Runs apt-get as root, or through sudo.
#
#   scripts/install-deps.sh             what building and running the plugin needs
#   scripts/install-deps.sh --package   that, and what building the Debian package needs
#   scripts/install-deps.sh --tests     all of that, and what the tests need besides
#   scripts/install-deps.sh --windows   what the Windows cross build, its packages and
#                                       its proof under Wine need
#   scripts/install-deps.sh --bench     what building the plugin needs, and the benchmarks'
#                                       framework, material sources and the compressors
#                                       they compare with
#   scripts/install-deps.sh --validators  what building the VST3 SDK's validator and
#                                       pluginval from their sources needs
#                                       (scripts/build-validators.sh)
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache patch
    juce-modules-source juce-tools
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev libfreetype-dev
    libebur128-dev
    # the CLAP headers (CLAP 1.1, in DPF's sources)
    dpf-source
    fonts-dejavu-core fontconfig-config
)

if [ "${1:-}" = "--package" ] || [ "${1:-}" = "--tests" ]; then
    packages+=(dpkg-dev lintian man-db)
fi

if [ "${1:-}" = "--tests" ]; then
    packages+=(
        # the test and benchmark frameworks; lilv for reading the LV2 as LV2 hosts do
        libgtest-dev libgmock-dev libbenchmark-dev liblilv-dev
        # the editor in a real window, captured and clicked; pluginval's editor tests
        xvfb xauth xdotool x11-apps x11-utils imagemagick libasound2 libfontconfig1 libfreetype6
        # real hosts: Ardour; Audacity (its LV2 effects, driven through its
        # mod-script-pipe); jalv on JACK's dummy backend, with JACK's headers
        # for the test's player and recorder and LV2's example amplifier as the
        # trivial plug-in to compare with; LV2's headers for the descriptor test
        ardour audacity jalv jackd2 libjack-jackd2-dev lv2-examples lv2-dev
        # Qtractor, the CLAP host, with ALSA's headers for the test's stand-in
        # for the ALSA sequencer it will not start without
        qtractor libasound2-dev
        # the command-line LV2 processors: lilv's lv2apply, lv2file, lv2proc,
        # ecasound, ffmpeg's lv2 filter, GStreamer's lv2 elements
        lilv-utils lv2file lv2proc ecasound ffmpeg gstreamer1.0-tools gstreamer1.0-plugins-bad
        # the real-host tests' own runner (tests/hosts): pytest, with audio
        # read as arrays and a JACK client of the test's; pyflakes for their lint
        python3 python3-pytest python3-numpy python3-soundfile python3-jack-client python3-pyflakes
        # the sanitizer and fuzzing builds
        clang-14 libclang-rt-14-dev llvm-14
        # the lint of the scripts and of the release workflow (its linter comes
        # from the npm registry, at the version scripts/lint/package-lock.json pins)
        shellcheck nodejs
    )
    # Debian's npm, unless Node.js came with its own.
    command -v npm > /dev/null || packages+=(npm)
fi

if [ "${1:-}" = "--validators" ]; then
    packages=(
        build-essential cmake ninja-build git
        # pluginval is a JUCE application
        libasound2-dev libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev libx11-dev
        libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev libgtk-3-dev
        libwebkit2gtk-4.0-dev
    )
fi

if [ "${1:-}" = "--bench" ]; then
    packages+=(
        libbenchmark-dev libgtest-dev liblilv-dev python3
        # the material: drums played from a sampled kit, speech
        hydrogen-drumkits espeak-ng
        # Debian's LV2 compressors, beside which the whole call is timed
        x42-plugins calf-plugins lsp-plugins-lv2 zam-plugins
    )
fi

if [ "${1:-}" = "--windows" ]; then
    packages=(
        cmake ninja-build ccache patch
        # the cross compilers (posix threads: std::thread and std::mutex) and binutils
        g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
        # the CLAP headers
        dpf-source
        # JUCE builds its juceaide helper for this machine while cross-compiling
        build-essential pkg-config libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev
        # the zip and the installer
        zip nsis
        # the proof (tests/hosts/test_windows.py): 64-bit Wine, a display for the
        # editor's picture, the tests' runner
        wine wine64 xvfb xauth python3 python3-pytest python3-numpy python3-soundfile python3-jack-client
    )
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
