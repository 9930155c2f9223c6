#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test once.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh

cd build
ctest --output-on-failure --parallel "$(nproc)"
../scripts/reliability.sh
