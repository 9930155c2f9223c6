#!/usr/bin/env bash
# The main job: install what building and running the plug-in needs, build
# it, install it per user (the VST3 into ~/.vst3, the LV2 into ~/.lv2, the
# CLAP into ~/.clap, knar into ~/.local/bin) and show what a host sees of it,
# then run the demo.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh -DKNAR_BUILD_TESTS=OFF -DKNAR_BUILD_BENCHMARKS=OFF

artefacts="build/plugin/Knar_artefacts/Release"

install_bundle () {   # install_bundle BUNDLE FOLDER
    mkdir -p "$2"
    rm -rf "${2:?}/$(basename "$1")"
    cp -R "$1" "$2/"
    echo "Installed $2/$(basename "$1")"
}

install_bundle "$artefacts/VST3/ZUV KNAR.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/ZUV KNAR.lv2" "$HOME/.lv2"
install_bundle "$artefacts/CLAP/ZUV KNAR.clap" "$HOME/.clap"
mkdir -p "$HOME/.local/bin"
install -m 0755 build/host/knar "$HOME/.local/bin/knar"
echo "Installed $HOME/.local/bin/knar"
echo

knar="$HOME/.local/bin/knar"
"$knar" --version
echo
"$knar" info
echo

# Renders a generated drum-and-tone signal through each of the five programs:
# WAVs, plots and transfer curves in ./knar-demo, and a summary table.
"$knar" demo
