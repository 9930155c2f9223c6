#!/usr/bin/env bash
# The Debian package as a user meets it:
#
#   scripts/package-test.sh BUILD_DIR
#
# builds it from BUILD_DIR, checks it with lintian (no errors), unpacks it into
# a scratch root and runs the installed knar there: on the installed VST3 and
# LV2, and without a path, where it must find the bundle in the per-user folder.
# Its man page must render without warnings.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

KNAR_BUILD_DIR="$build" KNAR_DIST_DIR="$work/dist" "$here/scripts/package.sh"
deb="$(ls "$work"/dist/zuv-knar_*_amd64.deb)"

root="$work/root"
dpkg-deb -x "$deb" "$root"
export HOME="$work/home"
mkdir -p "$HOME"
knar="$root/usr/bin/knar"
failed=0

expect () {   # expect LABEL COMMAND... : the command succeeds; its output is in $output
    local label="$1"
    shift
    if output="$("$@" 2>&1)"; then
        echo "ok: $label"
    else
        echo "FAIL: $label:" >&2
        echo "$output" | tail -n 20 >&2
        failed=1
    fi
}

contains () {   # contains LABEL TEXT
    if grep -qF -- "$2" <<< "$output"; then
        echo "ok: $1"
    else
        echo "FAIL: $1: no '$2' in:" >&2
        echo "$output" | head -n 20 >&2
        failed=1
    fi
}

for path in usr/bin/knar "usr/lib/vst3/ZUV KNAR.vst3/Contents/x86_64-linux/ZUV KNAR.so" \
            "usr/lib/lv2/ZUV KNAR.lv2/libZUV KNAR.so" "usr/lib/lv2/ZUV KNAR.lv2/manifest.ttl" \
            usr/share/man/man1/knar.1.gz usr/share/doc/zuv-knar/README.md.gz usr/share/doc/zuv-knar/copyright; do
    if [ -e "$root/$path" ]; then echo "ok: installs /$path"; else echo "FAIL: /$path is missing" >&2; failed=1; fi
done

expect "the installed knar shows the installed VST3" "$knar" info "$root/usr/lib/vst3/ZUV KNAR.vst3"
contains "... its name" "name       ZUV KNAR"
contains "... its three factory classes" "factory classes (3)"

expect "the installed knar shows the installed LV2" "$knar" info "$root/usr/lib/lv2/ZUV KNAR.lv2"
contains "... as an LV2" "format     LV2"
contains "... its programs" "programs (5)"

# Without a path: the per-user folder comes first.
mkdir -p "$HOME/.vst3"
cp -R "$root/usr/lib/vst3/ZUV KNAR.vst3" "$HOME/.vst3/"
expect "knar version names the bundle it would load" "$knar" --version
contains "... the per-user bundle" "bundle     $HOME/.vst3/ZUV KNAR.vst3"
contains "... and its version" "plugin     ZUV KNAR"
expect "knar info without a path loads it" "$knar" info
contains "... the per-user bundle" "$HOME/.vst3/ZUV KNAR.vst3"

warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/knar.1.gz" 2>&1 > /dev/null || true)"
if [ -z "$warnings" ]; then echo "ok: the man page renders without warnings"; else echo "FAIL: man page: $warnings" >&2; failed=1; fi

exit $failed
