#!/usr/bin/env bash
# Runs a command with an X display: the current one if DISPLAY is set,
# otherwise a private Xvfb server (24-bit colour) that lives as long as the command.
set -euo pipefail

if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi

exec xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24 -nolisten tcp" "$@"
