#!/usr/bin/env bash
# Quarn's pages come back when their web process ends, on a virtual desktop
# of its own (Xvfb, a D-Bus session with the accessibility bus, the sample
# window, the demo service answering at once). The processes are ended from
# outside with signals, as a crash or the kernel's out-of-memory killer ends
# them:
#   1. the panel's process (which the toast and the overlay share) stopped,
#      a word tapped meanwhile, then the process killed: the panel's page
#      loads again and shows that lookup's answer
#   2. the same process killed with the panel closed, and a word tapped at
#      once: the answer is sent and painted
#   3. the notebook's own process stopped, a word saved meanwhile, then the
#      process killed: the notebook comes back listing the word
# Each step checks the log's line for the ended page, what the service was
# sent and what the window shows; screenshots, the log and the service's
# record land in the artefact folder.
#   web_process_ends.sh <quarn> <quarn-demo-service> <quarn-sample-window> <quarn-tap-probe> <artefacts>
set -uo pipefail
here=$(dirname "$(realpath "$0")")
quarn=$(realpath "$1")
service=$(realpath "$2")
sample=$(realpath "$3")
probe=$(realpath "$4")
artifacts=$(realpath -m "$5")

if [ -z "${QUARN_WEB_PROCESS_INNER:-}" ]; then
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  for tool in xvfb-run dbus-run-session gdbus gnome-keyring-daemon xdotool xprop import convert \
              tesseract sqlite3 curl jq /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || {
      echo "[  SKIPPED ] $tool is missing (scripts/install-deps.sh installs it)"; exit 0; }
  done
  export QUARN_WEB_PROCESS_INNER=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" dbus-run-session -- "$0" "$@"
fi

source "$here/../../../tools/reading-bench/desktop.sh"

rm -rf "$artifacts"
mkdir -p "$artifacts"
step="start-up"
sample_pid=""

finish() {
  [ -n "$sample_pid" ] && kill "$sample_pid" 2>/dev/null && wait "$sample_pid" 2>/dev/null
  cp "$data/logs/quarn.log" "$artifacts/" 2>/dev/null
  requests > "$artifacts/service-requests.json" 2>/dev/null
  cp "$home"/*.out "$artifacts/" 2>/dev/null
  desktop_stop
}

fail() {
  echo "FAILED in step \"$step\": $*"
  "$probe" shoot "$artifacts/failed-${step// /-}.png" 2>/dev/null
  echo "artefacts: $artifacts"
  exit 1
}

desktop_start || fail "the desktop did not start"
trap finish EXIT
service_start || fail "the demo service did not start"

# The sample window (known text, read through accessibility) at 40,40; its
# commands go through a pipe, its answers come back line by line.
mkfifo "$home/sample.in"
GTK_MODULES=gail:atk-bridge GDK_BACKEND=x11 GSETTINGS_BACKEND=memory NO_AT_BRIDGE= \
  "$sample" < "$home/sample.in" > "$home/sample.out" 2> "$home/sample.err" &
sample_pid=$!
exec 7> "$home/sample.in"
sample_up() { grep -qx ready "$home/sample.out"; }
poll 10000 sample_up || fail "the sample window did not come up"
# The centre of a word of the sample window, as "X Y".
centre_of() {
  local before
  before=$(wc -l < "$home/sample.out")
  echo "locate $1" >&7
  answered() { [ "$(wc -l < "$home/sample.out")" -gt "$before" ]; }
  poll 3000 answered || fail "the sample window did not answer"
  tail -n 1 "$home/sample.out" | awk '$1 == "at" { print $2 + int($4 / 2), $3 + int($5 / 2) }'
}

quarn_start || fail "Quarn did not start"

# The web processes of the program (WebKit starts them as its children).
web_processes() {
  local pid
  for pid in $(pgrep -P "$quarn_pid" -x WebKitWebProces); do echo "$pid"; done
}
log_count() { grep -cF -- "$1" "$data/logs/quarn.log" 2>/dev/null; }
# Whether the log holds `text` more than `before` times.
logged_more() {  # <before> <text>
  [ "$(log_count "$2")" -gt "$1" ]
}
lookup_sent() {  # <word>
  word_lookups | jq -e -s --arg word "$1" 'any(.[]; .text == $word)' > /dev/null
}
# The program's visible windows titled exactly so.
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
panel_window() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Quarn$' 2>/dev/null); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_UTILITY &&
      echo "$id" && return 0
  done
}
# What text recognition reads in (a part of) a window, enlarged for the small page text.
window_reads() {  # <window id> <part or ""> <text>...
  local id=$1 part=$2; shift 2
  import -window "$id" ${part:+-crop "$part"} "$home/window.png" 2>/dev/null || return 1
  local text expected
  text=$(convert "$home/window.png" -resize 200% png:- 2>/dev/null |
    OMP_THREAD_LIMIT=1 tesseract - - 2>/dev/null)
  for expected in "$@"; do grep -qF -- "$expected" <<< "$text" || return 1; done
}
# A tap through XTest, watched by the probe until the panel paints the answer.
tap() {  # <word> <name>: prints the probe's line
  "$probe" tap $(centre_of "$1") --timeout-ms 30000 --pictures "$artifacts/$2"
}
close_panel() { "$probe" close --timeout-ms 15000 > /dev/null || fail "Escape did not close the panel"; }
ended_line=" WARN page process ended; loading the page again page="
ready_line=" INFO page ready page="

# --- 1. the panel's process stopped, a tap meanwhile, then killed ---------------
step="panel stopped then killed"
shared=$(web_processes)
[ -n "$shared" ] || fail "the program has no web process"
ended_before=$(log_count "${ended_line}panel ") ready_before=$(log_count "${ready_line}panel")
kill -STOP $shared
tap attic 1-panel > "$home/tap-1.out" &
tap_pid=$!
poll 20000 lookup_sent attic || fail "the service got no lookup of attic"
kill -KILL $shared
poll 20000 logged_more "$ended_before" "${ended_line}panel reason=crashed" ||
  fail "the log does not say that the panel's process ended"
poll 20000 logged_more "$ready_before" "${ready_line}panel" || fail "the panel's page did not load again"
wait "$tap_pid" || fail "the panel never painted the answer: $(cat "$home/tap-1.out")"
panel=$(panel_window)
[ -n "$panel" ] || fail "the panel is not shown"
window_reads "$panel" 380x60+0+0 attic || fail "the panel does not show the tapped word"
import -window root "$artifacts/1-panel-after-its-process-ended.png"
echo "PASS step 1: $step ($(cat "$home/tap-1.out"))"

# --- 2. killed with the panel closed, and a tap at once --------------------------
step="panel killed then tapped"
close_panel
shared=$(web_processes)
ended_before=$(log_count "${ended_line}panel ")
kill -KILL $shared
tap evening 2-panel > "$home/tap-2.out" || fail "the panel never painted the answer: $(cat "$home/tap-2.out")"
lookup_sent evening || fail "the service got no lookup of evening"
logged_more "$ended_before" "${ended_line}panel reason=crashed" ||
  fail "the log does not say that the panel's process ended"
import -window root "$artifacts/2-tap-after-the-process-ended.png"
close_panel
echo "PASS step 2: $step ($(cat "$home/tap-2.out"))"

# --- 3. the notebook's process stopped, a save meanwhile, then killed ------------
step="notebook"
menu=/org/ayatana/NotificationItem/app_quarn_Quarn_quarn/Menu
click_menu() {
  local id
  id=$(gdbus call --session --dest app.quarn.Quarn --object-path "$menu" \
    --method com.canonical.dbusmenu.GetLayout -- 0 -1 '["label"]' |
    grep -oP "\(\K[0-9]+(?=, \{'label': <'$1'>)")
  [ -n "$id" ] || fail "the tray menu has no item \"$1\""
  gdbus call --session --dest app.quarn.Quarn --object-path "$menu" \
    --method com.canonical.dbusmenu.Event -- "$id" clicked '<"">' 0 > /dev/null
}
before_notebook=$(web_processes)
ready_before=$(log_count "${ready_line}notebook")
click_menu "Notebook…"
notebook_shown() { [ -n "$(window_named 'Quarn Notebook')" ]; }
poll 20000 notebook_shown || fail "the notebook did not open"
poll 20000 logged_more "$ready_before" "${ready_line}notebook" || fail "the notebook page did not load"
notebook=$(window_named 'Quarn Notebook')
# Below the sample window, so that no tap goes to it.
xdotool windowmove --sync "$notebook" 40 340
notebook_process=$(comm -13 <(echo "$before_notebook" | sort) <(web_processes | sort))
[ "$(echo "$notebook_process" | wc -w)" = 1 ] ||
  fail "the notebook has no web process of its own: ${notebook_process:-none}"
tap curious 3-panel > "$home/tap-3.out" || fail "the panel never painted the answer: $(cat "$home/tap-3.out")"
kill -STOP "$notebook_process"
xdotool key ctrl+alt+s
saved() {
  [ "$(sqlite3 "$data/quarn.db" "SELECT count(*) FROM memo_items WHERE headword = 'curious'
    AND deleted_at IS NULL" 2>/dev/null)" = 1 ]
}
poll 10000 saved || fail "the save did not reach the database"
ended_before=$(log_count "${ended_line}notebook ") ready_before=$(log_count "${ready_line}notebook")
kill -KILL "$notebook_process"
poll 20000 logged_more "$ended_before" "${ended_line}notebook reason=crashed" ||
  fail "the log does not say that the notebook's process ended"
poll 20000 logged_more "$ready_before" "${ready_line}notebook" ||
  fail "the notebook page did not load again"
close_panel
lists_the_word() { window_reads "$notebook" 600x300+0+0 Notebook curious; }
poll 20000 lists_the_word || fail "the notebook does not list the word saved while its process was stopped"
import -window "$notebook" "$artifacts/3-notebook-after-its-process-ended.png"
# Only the panel's shared process (steps 1 and 2) and the notebook's ended.
[ "$(log_count "$ended_line")" = $((3 * 2 + 1)) ] ||
  fail "other pages ended: $(grep -F "$ended_line" "$data/logs/quarn.log")"
echo "PASS step 3: $step"
echo "PASS: every step; screenshots in $artifacts"
