#!/usr/bin/env bash
# Runs `quarn --smoke-test` on a virtual display with its own session bus, in
# a fresh data folder, and keeps a picture of the panel it shows. Passes when
# the program exits with 0 and smoke.log ends with its PASS line.
#   smoke_under_display.sh <quarn> <artifact folder>
set -euo pipefail
quarn=$1
artifacts=$2
mkdir -p "$artifacts"

if [ -z "${QUARN_SMOKE_INNER:-}" ]; then
  if [ -n "${DISPLAY:-}" ] || ! command -v xvfb-run >/dev/null; then
    echo "[  SKIPPED ] needs xvfb-run and no display of its own"; exit 0
  fi
  export QUARN_SMOKE_INNER=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$0" "$@"
fi

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export XDG_DATA_HOME=$data NO_AT_BRIDGE=1
logs=$data/app.quarn.Quarn/logs

"$quarn" --smoke-test &
pid=$!
# The panel opens right after the hover line and stays up for 3 s.
for _ in $(seq 1 300); do
  grep -q '^hover at ' "$logs/smoke.log" 2>/dev/null && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
sleep 1.5
import -window root "$artifacts/smoke_panel.png" || echo "no screenshot taken"
status=0
wait $pid || status=$?

cat "$logs/smoke.log"
cp "$logs/smoke.log" "$logs/quarn.log" "$artifacts/" 2>/dev/null || true
[ "$status" -eq 0 ] || { echo "quarn --smoke-test exited with $status"; exit 1; }
tail -n 1 "$logs/smoke.log" | grep -q '^PASS in [0-9]* ms$' || { echo "no PASS line"; exit 1; }
for page in panel toast overlay; do
  grep -qx "page ready: $page" "$logs/smoke.log" || { echo "$page never reported ready"; exit 1; }
done
echo "screenshot: $artifacts/smoke_panel.png"
