#!/usr/bin/env bash
# Runs a test program on a virtual X display with its own session bus, when
# there is no display already; without xvfb-run the program runs as it is
# (and its display tests skip themselves).
set -euo pipefail
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  bus=()
  if command -v dbus-run-session >/dev/null; then bus=(dbus-run-session --); fi
  exec xvfb-run -a -s "-screen 0 1280x800x24" "${bus[@]}" "$@"
fi
exec "$@"
