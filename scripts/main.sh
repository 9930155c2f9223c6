#!/usr/bin/env bash
# The main job: install what is missing, build, install the bundle into the
# per-user VST3 folder and show what a host sees of it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh

bundle="build/plugin/Knar_artefacts/Release/VST3/ZUV KNAR.vst3"
destination="$HOME/.vst3"

mkdir -p "$destination"
rm -rf "$destination/ZUV KNAR.vst3"
cp -R "$bundle" "$destination/"
echo "Installed $destination/ZUV KNAR.vst3"
echo

build/host/knar info "$destination/ZUV KNAR.vst3"
echo

# Renders a generated drum-and-tone signal through each of the five programs:
# WAVs, plots and transfer curves in ./knar-demo, and a summary table.
build/host/knar demo
