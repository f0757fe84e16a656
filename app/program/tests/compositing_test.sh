#!/usr/bin/env bash
# The area overlay and the toast on desktops with and without a compositor,
# checked by their pixels on a virtual desktop of its own (Xvfb, a D-Bus
# session, the real program), once under openbox alone, as many desktops run
# (tiling and plain window managers, compositing switched off, remote
# sessions), and once under openbox with xcompmgr composing the screen. Over
# a white window (an xterm), in each mode:
#   - the area shortcut opens the overlay: its veil darkens the window to
#     about 72% of its brightness (the screen under a 28% black veil), not
#     to black; a drag shows the window whole inside its rectangle; moved
#     back to a smaller one, the larger rectangle, its edge and its size
#     label leave no trace, and the veil does not darken meanwhile; Escape
#     closes it
#   - twice, the selection shortcut with nothing selected shows the toast
#     "Select some text first": its window shows at the size of its text
#     (the first toast since start-up too), and its bubble shows the text,
#     without a gap, for its whole 1.6 s
# Each check waits for what it looks for; the times it reports (from the
# keys to the overlay's map and its veil, the toast's text) go to
# figures.txt in the artefact folder, with the pictures and Quarn's log.
#   compositing_test.sh <quarn> <quarn-tap-probe> <artefact folder>
set -uo pipefail
here=$(dirname "$(realpath "$0")")
quarn=$(realpath "$1")
probe=$(realpath "$2")
artifacts=$(realpath -m "$3")

if [ -z "${QUARN_COMPOSITING_INNER:-}" ]; then
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  for tool in xvfb-run dbus-run-session gdbus gnome-keyring-daemon xterm xwininfo xprop openbox \
              xcompmgr /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || {
      echo "[  SKIPPED ] $tool is missing (scripts/install-deps.sh installs it)"; exit 0; }
  done
  rm -rf "$artifacts"
  mkdir -p "$artifacts"
  status=0
  for mode in plain composited; do
    # A display of its own for each mode; -noreset as desktop.sh asks.
    QUARN_COMPOSITING_INNER=$mode xvfb-run -a -s "-noreset -screen 0 1280x800x24" \
      dbus-run-session -- "$0" "$@" || status=1
  done
  [ $status -eq 0 ] && echo "passed; artefacts: $artifacts"
  exit $status
fi

mode=$QUARN_COMPOSITING_INNER
source "$(realpath "$here/../../../tools/reading-bench/desktop.sh")"
accessibility_mode=none
figures=$artifacts/figures.txt

fail() {
  echo "FAILED ($mode): $*"
  "$probe" shoot "$artifacts/$mode-failed.png" >/dev/null 2>&1
  cp "$data/logs/quarn.log" "$artifacts/$mode-quarn.log" 2>/dev/null
  exit 1
}
figure() { echo "$mode $1: $2" | tee -a "$figures"; }
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<< "$2"; }

desktop_start || fail "the desktop did not start"
openbox > "$home/openbox.out" 2>&1 &
desktop_pids+=($!)
openbox_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
poll 10000 openbox_up || fail "openbox did not start"
if [ "$mode" = composited ]; then
  xcompmgr > "$home/xcompmgr.out" 2>&1 &
  desktop_pids+=($!)
  poll 10000 "$probe" composited || fail "xcompmgr did not start composing"
else
  "$probe" composited && fail "something composes the screen without a compositor started"
fi

xterm -T white -geometry 150x40+120+120 -bg white -fg white -cr white -e sleep 3600 &
desktop_pids+=($!)
# Framed by openbox (which then moves it below its title bar) before its
# place is read.
white_up() { xprop -name white _NET_FRAME_EXTENTS 2>/dev/null | grep -q "="; }
poll 10000 white_up || fail "the white window did not show"
# Its place once it has stopped moving.
info=$(xwininfo -name white)
for _ in $(seq 20); do
  sleep 0.2
  again=$(xwininfo -name white)
  [ "$again" = "$info" ] && break
  info=$again
done
white_x=$(sed -n 's/.*Absolute upper-left X: *//p' <<< "$info")
white_y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<< "$info")
white_w=$(sed -n 's/.*Width: *//p' <<< "$info")
white_h=$(sed -n 's/.*Height: *//p' <<< "$info")

quarn_start || fail "Quarn did not start"

# --- the overlay ---------------------------------------------------------------
result=$("$probe" overlay "$white_x" "$white_y" "$white_w" "$white_h" \
  --pictures "$artifacts/$mode-overlay" 2> "$home/probe.err")
probe_status=$?
echo "$mode overlay: $result"
[ $probe_status -eq 0 ] || fail "overlay: $(cat "$home/probe.err") ($result)"
figure "overlay shown after the keys (ms)" "$(field veil_ms "$result")"
figure "veil over white (share of its brightness)" "$(field veil "$result")"

# --- the toast, twice ------------------------------------------------------------
for round in first second; do
  result=$("$probe" toast $((white_x + 200)) $((white_y + 150)) \
    --pictures "$artifacts/$mode-toast-$round" 2> "$home/probe.err")
  probe_status=$?
  echo "$mode $round toast: $result"
  [ $probe_status -eq 0 ] || fail "the $round toast showed no text ($result)"
  # Its 1.6 s, less the 5 ms between its pictures and what the page's
  # report of its size may take once it is drawn.
  [ "$(field text_ms "$result")" -ge 1500 ] ||
    fail "the $round toast showed its text for $(field text_ms "$result") ms only ($result)"
  [ "$(field gaps "$result")" -eq 0 ] || fail "the $round toast's text went and came back ($result)"
  # Shown only once its page has its text laid out: at its size from the start.
  [ "$(field resized "$result")" = no ] ||
    fail "the $round toast showed at another size before its text ($result)"
  figure "$round toast's text shown (ms)" "$(field text_ms "$result")"
  figure "$round toast's text after its window showed (ms)" "$(field text_from_ms "$result")"
  sleep 0.5
done

cp "$data/logs/quarn.log" "$artifacts/$mode-quarn.log" 2>/dev/null
desktop_stop
