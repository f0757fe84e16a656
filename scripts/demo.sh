#!/usr/bin/env bash
# `make demo`: Quarn against a local stand-in of the lookup service.
#
# The demo service (tools/demo) streams scripted answers over http on
# 127.0.0.1; Quarn runs in a data folder of its own that points at it, on a
# session bus of its own (so a demo device token goes into a throwaway
# keyring, never the user's), under a virtual display when there is no
# display. Quarn then looks up one word for real: the request goes to the
# demo service and the answer streams into the panel. Pictures of the panel
# while it streams and when it is complete land in build/demo/.
#   demo.sh <quarn> <quarn-demo-service>
set -euo pipefail
quarn=$1
service=$2
out=$(pwd)/build/demo

if [ -z "${QUARN_DEMO_INNER:-}" ]; then
  export QUARN_DEMO_INNER=1
  for tool in dbus-run-session gnome-keyring-daemon import; do
    command -v "$tool" >/dev/null || { echo "demo: $tool is missing (make deps installs it)"; exit 1; }
  done
  if [ -n "${DISPLAY:-}" ]; then
    exec dbus-run-session -- "$0" "$@"
  fi
  echo "demo: no display, so Quarn runs on a virtual one (Xvfb)"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$0" "$@"
fi

mkdir -p "$out"
rm -f "$out"/*.png
home=$(mktemp -d)

# The process that owns a name on a bus (--session, or --bus=<address>);
# nothing when none does.
bus_owner() {
  { dbus-send "$1" --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetConnectionUnixProcessID "string:$2" 2>/dev/null || true; } |
    awk '{print $2}'
}
# The keyring and the accessibility buses that this session started would
# outlive the script and end only as the virtual display goes away, where a
# last look at the display fails with "Authorization required ...". They are
# ended here, while the display is still there, and waited for.
stop_session_helpers() {
  local pids="" pid name a11y
  a11y=$({ dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress 2>/dev/null || true; } | awk '{print $1}')
  if [ -n "$a11y" ]; then
    pid=$(bus_owner "--bus=$a11y" org.a11y.atspi.Registry)
    [ -n "$pid" ] && pids="$pids $pid"
  fi
  for name in org.a11y.Bus org.freedesktop.secrets; do
    pid=$(bus_owner --session "$name")
    [ -n "$pid" ] && pids="$pids $pid"
  done
  [ -n "$pids" ] || return 0
  # shellcheck disable=SC2086  # one argument per process id
  kill $pids 2>/dev/null || true
  for _ in $(seq 1 100); do
    local alive=0
    for pid in $pids; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ "$alive" = 0 ] && return 0
    sleep 0.1
  done
}
cleanup() {
  [ -n "${service_pid:-}" ] && kill "$service_pid" 2>/dev/null || true
  stop_session_helpers
  rm -rf "$home"
}
trap cleanup EXIT
export XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
# A keyring of this session only, unlocked with a throwaway password.
eval "$(printf 'demo' | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
export GNOME_KEYRING_CONTROL

data=$XDG_DATA_HOME/app.quarn.Quarn
mkdir -p "$data"
"$service" "$data" > "$home/service.out" &
service_pid=$!
for _ in $(seq 1 100); do
  grep -q '^ready ' "$home/service.out" 2>/dev/null && break
  kill -0 "$service_pid" 2>/dev/null || { echo "demo: the demo service did not start"; exit 1; }
  sleep 0.1
done
echo "demo: the lookup service runs at $(sed -n 's/^ready //p' "$home/service.out")"

# The program's self-check opens a real panel lookup of one word; the
# pictures follow it while it streams.
"$quarn" --smoke-test &
quarn_pid=$!
logs=$data/logs
for _ in $(seq 1 300); do
  grep -q '^hover at ' "$logs/smoke.log" 2>/dev/null && break
  kill -0 "$quarn_pid" 2>/dev/null || break
  sleep 0.1
done
shoot() {
  # The visible window titled "Quarn" is the panel; the whole screen otherwise.
  local window
  window=$(xdotool search --onlyvisible --name '^Quarn$' 2>/dev/null | head -n 1 || true)
  import -window "${window:-root}" "$out/$1" 2>/dev/null || echo "demo: no picture $1"
}
sleep 0.9
shoot panel-streaming.png
sleep 1.7
shoot panel-answered.png
status=0
wait "$quarn_pid" || status=$?

echo "demo: Quarn's panel while the answer streamed: $out/panel-streaming.png"
echo "demo: and once it was complete:               $out/panel-answered.png"
cp "$logs/quarn.log" "$out/quarn.log"
[ "$status" -eq 0 ] || { echo "demo: Quarn ended with $status (see $out/quarn.log)"; exit 1; }
