#!/usr/bin/env bash
# Builds, tests, validates, signs and packages ZUV KNAR for macOS, on a Mac
# with Xcode (the release workflow's macOS job runs it):
#
#   scripts/macos.sh
#
# A universal build (arm64 and x86_64) against JUCE 8 in build-macos/: the
# VST3, the Audio Unit (aufx, Zuvv, Zkn1), the CLAP (with KNAR_CLAP_DIR) and
# knar; then
#   - the in-process suites (plugin, ui) and knar's demo through the VST3;
#   - auval on the installed Audio Unit, the VST3 SDK's validator on the VST3,
#     pluginval at strictness 10 on both and clap-validator on the CLAP;
#   - signing: ad hoc, or with a Developer ID and notarized when the secrets
#     below are set;
#   - dist/ZUV-KNAR-<version>-macos.zip and dist/ZUV-KNAR-<version>-macos.pkg.
#
# Named by variables:
#   KNAR_JUCE8_DIR      a JUCE 8 release's sources (required)
#   KNAR_EBUR128_DIR    libebur128's sources (required: knar is universal, so
#                       it is built from source rather than taken from Homebrew)
#   KNAR_GTEST_DIR      GoogleTest's sources, for the in-process suites
#   KNAR_CLAP_DIR       the CLAP headers' release (its include/ folder), for the CLAP
#   KNAR_VST3_VALIDATOR, KNAR_PLUGINVAL, KNAR_CLAP_VALIDATOR
#                       as on Linux (scripts/build-validators.sh)
#   KNAR_MACOS_DEPLOYMENT_TARGET          the oldest macOS it runs on (10.13)
# Each one missing (but the first two) is skipped with one line. For signing
# with a Developer ID (all of them, from the repository's secrets; never printed):
#   KNAR_MACOS_CERTIFICATE        the Developer ID Application and Installer
#                                 certificates as a base64 .p12
#   KNAR_MACOS_CERTIFICATE_PASSWORD
#   KNAR_MACOS_SIGNING_IDENTITY   e.g. "Developer ID Application: ZUV Audio (TEAMID)"
#   KNAR_MACOS_INSTALLER_IDENTITY e.g. "Developer ID Installer: ZUV Audio (TEAMID)"
# and for notarization: KNAR_NOTARY_APPLE_ID, KNAR_NOTARY_TEAM_ID and
# KNAR_NOTARY_PASSWORD (an app-specific password).
set -euo pipefail
cd "$(dirname "$0")/.."

[ "$(uname -s)" = Darwin ] || { echo "scripts/macos.sh builds on macOS only" >&2; exit 2; }
juce_dir="$(cd "${KNAR_JUCE8_DIR:?KNAR_JUCE8_DIR must name a JUCE 8 source tree}" && pwd)"
ebur128_dir="$(cd "${KNAR_EBUR128_DIR:?KNAR_EBUR128_DIR must name the sources of libebur128}" && pwd)"
deployment_target="${KNAR_MACOS_DEPLOYMENT_TARGET:-10.13}"
build_dir="${KNAR_MACOS_BUILD_DIR:-build-macos}"
version="$(sed -nE 's/^project\(ZuvKnar VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)"
name="ZUV-KNAR-$version-macos"
jobs="$(sysctl -n hw.ncpu)"

command -v ninja > /dev/null || brew install ninja

tests=OFF
targets=(Knar_VST3 Knar_AU knar)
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

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_OSX_ARCHITECTURES="arm64;x86_64" -DCMAKE_OSX_DEPLOYMENT_TARGET="$deployment_target" \
    -DKNAR_JUCE_DIR="$juce_dir" -DKNAR_EBUR128_DIR="$ebur128_dir" \
    -DKNAR_BUILD_TESTS="$tests" -DKNAR_GTEST_DIR="${KNAR_GTEST_DIR:-}" -DKNAR_BUILD_BENCHMARKS=OFF \
    -DKNAR_CLAP_INCLUDE_DIR="$clap_headers"
cmake --build "$build_dir" --parallel "$jobs" --target "${targets[@]}"

artefacts="$build_dir/plugin/Knar_artefacts/Release"
vst3="$artefacts/VST3/ZUV KNAR.vst3"
au="$artefacts/AU/ZUV KNAR.component"
clap="$artefacts/CLAP/ZUV KNAR.clap"
knar="$build_dir/host/knar"
binaries=("$vst3/Contents/MacOS/ZUV KNAR" "$au/Contents/MacOS/ZUV KNAR" "$knar")
[ -z "$clap_headers" ] || binaries+=("$clap/Contents/MacOS/ZUV KNAR")

# Both architectures in every binary.
for binary in "${binaries[@]}"; do
    lipo "$binary" -verify_arch arm64 x86_64
    echo "universal: $binary"
done

# Signing: before anything loads the bundles (Apple silicon refuses unsigned
# code). Ad hoc unless a Developer ID is given.
keychain=""
cleanup () {
    if [ -n "$keychain" ]; then
        security delete-keychain "$keychain" 2> /dev/null || true
    fi
}
trap cleanup EXIT

identity="-"
if [ -n "${KNAR_MACOS_CERTIFICATE:-}" ] && [ -n "${KNAR_MACOS_CERTIFICATE_PASSWORD:-}" ] \
   && [ -n "${KNAR_MACOS_SIGNING_IDENTITY:-}" ]; then
    # A keychain of this run's own, removed at exit; the certificate never touches the disk unencrypted.
    keychain="$PWD/$build_dir/signing.keychain-db"
    keychain_password="$(uuidgen)"
    security create-keychain -p "$keychain_password" "$keychain"
    security set-keychain-settings -lut 3600 "$keychain"
    security unlock-keychain -p "$keychain_password" "$keychain"
    certificate="$(mktemp)"
    chmod 600 "$certificate"
    base64 --decode <<< "$KNAR_MACOS_CERTIFICATE" > "$certificate"
    security import "$certificate" -k "$keychain" -P "$KNAR_MACOS_CERTIFICATE_PASSWORD" \
        -T /usr/bin/codesign -T /usr/bin/productsign > /dev/null
    rm -f "$certificate"
    security set-key-partition-list -S apple-tool:,apple: -s -k "$keychain_password" "$keychain" > /dev/null
    keychains=()
    while IFS= read -r line; do
        line="${line#"${line%%[![:space:]]*}"}"
        keychains+=("${line//\"/}")
    done < <(security list-keychains -d user)
    security list-keychains -d user -s "$keychain" "${keychains[@]}"
    identity="$KNAR_MACOS_SIGNING_IDENTITY"
    echo "signing with the Developer ID from the repository's secrets"
else
    echo "signing ad hoc: the Developer ID secrets are not set"
fi

sign () {
    if [ "$identity" = "-" ]; then
        codesign --force --sign - "$1"
    else
        codesign --force --sign "$identity" --options runtime --timestamp --keychain "$keychain" "$1"
    fi
}
sign "$knar"
sign "$vst3"
sign "$au"
codesign --verify --strict --verbose=1 "$vst3" "$au" "$knar"
if [ -n "$clap_headers" ]; then
    sign "$clap"
    codesign --verify --strict --verbose=1 "$clap"
fi

# The in-process suites and the demo through the built VST3.
if [ "$tests" = ON ]; then
    (cd "$build_dir" && ctest --output-on-failure --parallel "$jobs" --label-regex '^(plugin|ui)$')
fi
demo="$(mktemp -d)"
"$knar" info "$vst3"
"$knar" demo "$demo" --bundle "$vst3"
rm -rf "$demo"

# The Audio Unit where hosts find it, then Apple's own validation.
components="$HOME/Library/Audio/Plug-Ins/Components"
mkdir -p "$components"
rm -rf "$components/ZUV KNAR.component"
cp -R "$au" "$components/"
killall -9 AudioComponentRegistrar 2> /dev/null || true
auval -a | grep -F "aufx Zkn1 Zuvv"
auval -strict -v aufx Zkn1 Zuvv

# The hosts' conformance checks (exit status 77: the tool is not there, which
# the check says in one line).
scripts/validate-bundle.sh vst3-validator "$vst3" || [ $? -eq 77 ]
scripts/validate-bundle.sh pluginval "$vst3" || [ $? -eq 77 ]
scripts/validate-bundle.sh pluginval "$components/ZUV KNAR.component" || [ $? -eq 77 ]
if [ -n "$clap_headers" ]; then
    "$knar" info "$clap"
    scripts/validate-bundle.sh clap-validator "$clap" || [ $? -eq 77 ]
fi

# The zip and the installer package.
mkdir -p dist
stage="$build_dir/dist/$name"
rm -rf "$stage" "dist/$name.zip" "dist/$name.pkg"
mkdir -p "$stage"
cp -R "$vst3" "$au" "$knar" README.md LICENSE "$stage/"
[ -z "$clap_headers" ] || cp -R "$clap" "$stage/"
ditto -c -k --keepParent "$stage" "dist/$name.zip"

packages="$build_dir/dist/packages"
rm -rf "$packages"
mkdir -p "$packages"
parts=(vst3 au knar)
[ -z "$clap_headers" ] || parts+=(clap)
for part in "${parts[@]}"; do
    root="$packages/$part-root"
    case "$part" in
        vst3) location="/Library/Audio/Plug-Ins/VST3"; mkdir -p "$root"; cp -R "$vst3" "$root/" ;;
        au)   location="/Library/Audio/Plug-Ins/Components"; mkdir -p "$root"; cp -R "$au" "$root/" ;;
        clap) location="/Library/Audio/Plug-Ins/CLAP"; mkdir -p "$root"; cp -R "$clap" "$root/" ;;
        knar) location="/usr/local/bin"; mkdir -p "$root"; cp "$knar" "$root/" ;;
    esac
    pkgbuild --root "$root" --identifier "com.zuvaudio.knar.$part" --version "$version" \
        --install-location "$location" "$packages/$part.pkg"
done
product_options=()
if [ -n "$keychain" ] && [ -n "${KNAR_MACOS_INSTALLER_IDENTITY:-}" ]; then
    product_options=(--sign "$KNAR_MACOS_INSTALLER_IDENTITY" --keychain "$keychain" --timestamp)
fi
package_options=()
for part in "${parts[@]}"; do
    package_options+=(--package "$packages/$part.pkg")
done
productbuild "${package_options[@]}" "${product_options[@]}" "dist/$name.pkg"

# Notarization, with a Developer ID only.
if [ "$identity" != "-" ] && [ -n "${KNAR_NOTARY_APPLE_ID:-}" ] && [ -n "${KNAR_NOTARY_TEAM_ID:-}" ] \
   && [ -n "${KNAR_NOTARY_PASSWORD:-}" ]; then
    for artefact in "dist/$name.zip" "dist/$name.pkg"; do
        xcrun notarytool submit "$artefact" --apple-id "$KNAR_NOTARY_APPLE_ID" \
            --team-id "$KNAR_NOTARY_TEAM_ID" --password "$KNAR_NOTARY_PASSWORD" --wait
    done
    xcrun stapler staple "dist/$name.pkg"
else
    echo "skipping notarization: the Developer ID and notary secrets are not all set"
fi

echo "dist/$name.zip"
echo "dist/$name.pkg"
