#!/usr/bin/env bash
# Builds the hosts' conformance checkers from their sources, where no build of
# them is at hand (the release workflow's macOS and Windows jobs check the
# sources out at pinned releases):
#
#   scripts/build-validators.sh VST3_SDK_DIR PLUGINVAL_DIR OUT_DIR [CLAP_VALIDATOR_DIR]
#
# Builds the VST3 SDK's validator and pluginval (Release) under OUT_DIR and,
# given its sources, the CLAP project's clap-validator (Rust: cargo, from
# its lockfile), and prints the assignments scripts/validate-bundle.sh reads:
#   KNAR_VST3_VALIDATOR=...  KNAR_PLUGINVAL=...  KNAR_CLAP_VALIDATOR=...
set -euo pipefail

sdk_dir="$(cd "$1" && pwd)"
pluginval_dir="$(cd "$2" && pwd)"
mkdir -p "$3"
out_dir="$(cd "$3" && pwd)"

jobs="$(getconf _NPROCESSORS_ONLN 2> /dev/null || echo 2)"

# The validator alone: no VSTGUI, no example plug-ins.
cmake -S "$sdk_dir" -B "$out_dir/vst3sdk" -DCMAKE_BUILD_TYPE=Release \
    -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF \
    -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF -DSMTG_RUN_VST_VALIDATOR=OFF > /dev/null
cmake --build "$out_dir/vst3sdk" --config Release --parallel "$jobs" --target validator > /dev/null

cmake -S "$pluginval_dir" -B "$out_dir/pluginval" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$out_dir/pluginval" --config Release --parallel "$jobs" --target pluginval > /dev/null

# The executables, wherever each generator put them (on macOS pluginval is an app).
find_program () {
    find "$1" -type f \( -name "$2" -o -name "$2.exe" \) -perm -u+x -print 2> /dev/null | grep -v CMakeFiles | head -n 1
}
validator="$(find_program "$out_dir/vst3sdk" validator)"
pluginval="$(find_program "$out_dir/pluginval" pluginval)"

[ -n "$validator" ] || { echo "the VST3 validator was not built" >&2; exit 1; }
[ -n "$pluginval" ] || { echo "pluginval was not built" >&2; exit 1; }

echo "KNAR_VST3_VALIDATOR=$validator"
echo "KNAR_PLUGINVAL=$pluginval"

if [ -n "${4:-}" ]; then
    clap_validator_dir="$(cd "$4" && pwd)"

    if ! command -v cargo > /dev/null; then
        echo "skipping clap-validator: cargo is not installed" >&2
        exit 0
    fi

    cargo build --release --locked --quiet --manifest-path "$clap_validator_dir/Cargo.toml" \
        --target-dir "$out_dir/clap-validator" >&2
    clap_validator="$(find_program "$out_dir/clap-validator/release" clap-validator)"
    [ -n "$clap_validator" ] || { echo "clap-validator was not built" >&2; exit 1; }
    echo "KNAR_CLAP_VALIDATOR=$clap_validator"
fi
