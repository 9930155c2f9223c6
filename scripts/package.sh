#!/usr/bin/env bash
# Builds the Debian package zuv-knar_<version>_amd64.deb into dist/ (or
# KNAR_DIST_DIR):
#   /usr/lib/vst3/ZUV KNAR.vst3   the VST3 plug-in
#   /usr/lib/lv2/ZUV KNAR.lv2     the LV2 plug-in
#   /usr/lib/clap/ZUV KNAR.clap   the CLAP plug-in
#   /usr/bin/knar                 the command-line host, with its man page
#   /usr/share/doc/zuv-knar/      README, copyright, changelog
# Installs what is missing (apt), builds the plug-ins and knar (Release, no
# tests) unless KNAR_BUILD_DIR names a finished build, and checks the package
# with lintian when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --package

build="${KNAR_BUILD_DIR:-build}"

if [ -z "${KNAR_BUILD_DIR:-}" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
    cmake --build "$build" --parallel "$(nproc)" --target Knar_VST3 Knar_LV2 Knar_CLAP knar
fi

version="$(sed -n 's/^project(ZuvKnar VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
package=zuv-knar
artefacts="$build/plugin/Knar_artefacts/Release"
dist="${KNAR_DIST_DIR:-dist}"
mkdir -p "$dist"
deb="$dist/${package}_${version}_amd64.deb"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
root="$work/root"
doc="$root/usr/share/doc/$package"

install -d "$root/usr/bin" "$root/usr/lib/vst3" "$root/usr/lib/lv2" "$root/usr/lib/clap" "$root/usr/share/man/man1" "$doc" "$root/DEBIAN"
cp -R "$artefacts/VST3/ZUV KNAR.vst3" "$root/usr/lib/vst3/"
cp -R "$artefacts/LV2/ZUV KNAR.lv2" "$root/usr/lib/lv2/"
install -m 0644 "$artefacts/CLAP/ZUV KNAR.clap" "$root/usr/lib/clap/"
install -m 0755 "$build/host/knar" "$root/usr/bin/knar"

# Debian's layout: stripped binaries, no execute bit on shared objects,
# compressed man page and documentation.
mapfile -d '' libraries < <(find "$root/usr/lib" \( -name '*.so' -o -name '*.clap' \) -print0)
strip --strip-unneeded --remove-section=.comment --remove-section=.note "${libraries[@]}" "$root/usr/bin/knar"
chmod 0644 "${libraries[@]}"

gzip -9n < docs/knar.1 > "$root/usr/share/man/man1/knar.1.gz"
gzip -9n < README.md > "$doc/README.md.gz"
install -m 0644 packaging/copyright "$doc/copyright"
gzip -9n < packaging/changelog > "$doc/changelog.gz"

# Shared-library dependencies of everything the package installs, as Debian
# computes them.
mkdir -p "$work/src/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" > "$work/src/debian/control"
binaries=("$root/usr/bin/knar" "${libraries[@]}")
depends="$(cd "$work/src" && dpkg-shlibdeps -O "${binaries[@]/#/-e}" 2> /dev/null | sed -n 's/^shlibs:Depends=//p')"

installed_size="$(du -sk --exclude=DEBIAN "$root" | cut -f1)"

sed -e "s/@VERSION@/$version/" -e "s/@DEPENDS@/$depends/" -e "s/@INSTALLED_SIZE@/$installed_size/" \
    packaging/control > "$root/DEBIAN/control"

(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums)
find "$root" -type d -exec chmod 0755 {} +
find "$root/DEBIAN" -type f -exec chmod 0644 {} +

dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" > /dev/null
echo "built $deb"

if command -v lintian > /dev/null; then
    # Errors fail the build; the warnings it keeps are explained in docs/debian-package.md.
    lintian --fail-on error "$deb"
    echo "lintian: no errors"
else
    echo "lintian is not installed: the package was not checked"
fi
