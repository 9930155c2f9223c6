#!/usr/bin/env bash
# Runs a command with an X display: the current one if DISPLAY is set,
# otherwise a private Xvfb server (24-bit colour) that lives as long as the command.
# macOS and Windows have a display of their own: the command runs as it is.
set -euo pipefail

if [ -n "${DISPLAY:-}" ] || [ "$(uname -s)" != Linux ]; then
    exec "$@"
fi

exec xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24 -nolisten tcp" "$@"
