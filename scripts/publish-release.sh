#!/usr/bin/env bash
# Publishes a GitHub release of a tag with the packages the release workflow
# built (the workflow's last job runs it, with GH_TOKEN set):
#
#   scripts/publish-release.sh TAG DIR
#
# TAG must be v<version> with the version the project's CMakeLists.txt states,
# so that a release's name, its packages and its binaries agree.
set -euo pipefail
cd "$(dirname "$0")/.."

tag="$1"
dir="$2"
version="$(sed -nE 's/^project\(ZuvKnar VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)"

if [ "$tag" != "v$version" ]; then
    echo "the tag $tag does not match the project's version $version (v$version)" >&2
    exit 1
fi

shopt -s nullglob
packages=("$dir"/*.zip "$dir"/*.pkg "$dir"/*-setup.exe)
if [ ${#packages[@]} -eq 0 ]; then
    echo "no packages in $dir" >&2
    exit 1
fi

gh release create "$tag" "${packages[@]}" --verify-tag --title "ZUV KNAR $version" --generate-notes
