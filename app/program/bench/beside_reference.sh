#!/usr/bin/env bash
# Quarn's start-up and memory beside a desktop dictionary's (Debian's
# goldendict, the reference), in one run on one virtual display:
#   start  N runs, alternating, each in a fresh home folder: the time from
#          spawn to the first window mapped (the X server's MapNotify; Quarn:
#          its welcome window) and
#          PSS / RSS after 5 s at rest (Quarn: with its web processes); then
#          Quarn started with --autostart to ready (its tray menu answers and
#          its panel, toast and overlay pages said they are ready).
#   a day  Quarn signed in to the demo service (answers without delay), with
#          the sample window read through accessibility: memory at rest
#          after start, then after 200 taps of Ctrl over its words, 20 area
#          reads alternating its English and Russian lines (two recognition
#          languages), and the notebook and the settings opened and closed;
#          at rest 5 s after that, and again after SETTLE seconds (default
#          400, past the point where unused recognition engines are released).
# Memory is the sum over the processes' smaps_rollup: PSS (shared pages split
# among the processes that map them, so it falls when other programs on the
# machine map the same libraries, WebKit's above all) and the private dirty
# pages (the program's own heaps, stacks and relocated library data, which
# do not depend on what else runs; a library's clean pages count as private
# too once no other process maps them, so USS is no steadier than PSS). Times are wall-clock and say
# little on a loaded machine. RUNS=0 leaves the starts out. Quarn's log of
# the day and the service's output are kept in $BESIDE_OUT (by default
# build/bench-beside). DAY=0 leaves the day out.
#   beside_reference.sh <quarn> <quarn-demo-service> <quarn-sample-window> [runs]
set -uo pipefail
quarn=$(realpath "$1")
service=$(realpath "$2")
sample=$(realpath "$3")
runs=${4:-3}
settle=${SETTLE:-400}
out=$(mkdir -p "${BESIDE_OUT:-build/bench-beside}" && realpath "${BESIDE_OUT:-build/bench-beside}")
export BESIDE_OUT=$out

# A program written moments ago (a fresh build) has its pages in the page
# cache still dirty, and a process mapping it counts them as its private
# dirty pages (6 MB for Quarn) until they are written back.
sync "$quarn" "$service" "$sample" 2>/dev/null || true

if [ -z "${QUARN_BESIDE_INNER:-}" ]; then
  for tool in xvfb-run dbus-run-session gdbus gnome-keyring-daemon xdotool goldendict \
              python3 /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
  done
  export QUARN_BESIDE_INNER=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$0" "$@"
fi

now_ms() { date +%s%3N; }
poll() {  # <ms> <command...>: until it succeeds or the time is up
  local deadline=$(($(now_ms) + $1)); shift
  until "$@"; do [ "$(now_ms)" -lt "$deadline" ] || return 1; sleep 0.05; done
}
tree() { local p=$1; echo "$p"; for c in $(pgrep -P "$p"); do tree "$c"; done; }
memory() {  # <pid>: "PSS / dirty / RSS MB" of it and its descendants, then each process's PSS/dirty
  [ -d "/proc/$1" ] || { echo "(process $1 has ended)"; return; }
  local pss=0 dirty=0 rss=0 each="" p v u w
  for p in $(tree "$1"); do
    read -r v u w < <(awk '/^Pss:/{p=$2} /^Private_Dirty:/{u=$2} /^Rss:/{r=$2}
                           END{print p+0, u+0, r+0}' "/proc/$p/smaps_rollup" 2>/dev/null)
    pss=$((pss + ${v:-0})) dirty=$((dirty + ${u:-0})) rss=$((rss + ${w:-0}))
    each+=" $(cut -c1-10 "/proc/$p/comm" 2>/dev/null)=$(( ${v:-0} / 1024 ))/$(( ${u:-0} / 1024 ))"
  done
  echo "PSS $((pss / 1024)) / dirty $((dirty / 1024)) / RSS $((rss / 1024)) MB ($each )"
}
save_smaps() {  # <pid> <label>: with BESIDE_SMAPS=1, each process's smaps in $out
  [ -n "${BESIDE_SMAPS:-}" ] || return 0
  local p
  for p in $(tree "$1"); do
    cp "/proc/$p/smaps" "$out/smaps-$2-$(cat "/proc/$p/comm" 2>/dev/null).txt" 2>/dev/null
  done
}
fresh_home() {
  home=$(mktemp -d)
  export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
}
stop() { kill "$1" 2>/dev/null; wait "$1" 2>/dev/null; }

pids=()
keep_logs() {  # the day's log and the service's output outlive the run
  [ -n "${data:-}" ] || return 0
  cp "$data/logs/quarn.log" "$out/quarn.log" 2>/dev/null
  cp "$home/service.out" "$out/service.out" 2>/dev/null
}
cleanup() {
  local p
  for p in "${pids[@]}"; do stop "$p"; done
  keep_logs
  rm -rf "${home:-}" "$keyring_home"
}
trap cleanup EXIT
has_name() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}
# An unlocked keyring of this session, up before anything asks the Secret
# Service (which would otherwise start a locked one): the day's use keeps
# the demo device token in it.
keyring_home=$(mktemp -d)
printf 'bench' | HOME=$keyring_home XDG_DATA_HOME=$keyring_home \
  gnome-keyring-daemon --foreground --unlock --components=secrets > /dev/null 2>&1 &
pids+=($!)
poll 10000 has_name org.freedesktop.secrets || { echo "the keyring did not start"; exit 1; }

# --- start ----------------------------------------------------------------------
echo "== start: spawn to first window mapped, memory after 5 s at rest (machine load: $(cut -d' ' -f1-3 /proc/loadavg))"
# Prints "ready", then the wall-clock time (ms) at which the next top-level
# window is mapped on this display (the server's MapNotify, so the figure
# does not wait for a poll: xdotool's --sync looks every half second).
next_map_ms() {
  timeout 60 python3 - <<'PY'
import ctypes, time
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
class MapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int), ("pad", ctypes.c_long * 24)]
d = x.XOpenDisplay(None)
x.XSelectInput(d, x.XDefaultRootWindow(d), 1 << 19)  # SubstructureNotifyMask
x.XFlush(d)
print("ready", flush=True)
e = MapEvent()
while True:
    x.XNextEvent(d, ctypes.byref(e))
    if e.type == 19 and not e.override_redirect:  # a top-level window was mapped
        print(int(time.time() * 1000), flush=True)
        break
PY
}
first_window() {  # <name> <command...>
  local name=$1; shift
  local t0 pid watch mapped
  next_map_ms > "$home/map.txt" &
  watch=$!
  poll 10000 grep -q ready "$home/map.txt"
  t0=$(now_ms)
  "$@" > /dev/null 2>&1 &
  pid=$!
  wait "$watch"
  mapped=$(sed -n 2p "$home/map.txt")
  if [ -n "$mapped" ]; then
    echo "$name: start $((mapped - t0)) ms, at rest $(sleep 5; memory "$pid")"
  else
    echo "$name: no window in 60 s"
  fi
  stop "$pid"
}
menu=/org/ayatana/NotificationItem/app_quarn_Quarn_quarn/Menu
menu_layout() {
  gdbus call --session --dest app.quarn.Quarn --object-path "$menu" \
    --method com.canonical.dbusmenu.GetLayout -- 0 -1 '["label"]' 2>/dev/null
}
quarn_ready() {  # the tray menu answers and the three permanent pages are ready
  menu_layout | grep -q "Notebook…" || return 1
  local page
  for page in panel toast overlay; do
    grep -q " INFO page ready page=$page\$" "$XDG_DATA_HOME/app.quarn.Quarn/logs/quarn.log" \
      2>/dev/null || return 1
  done
}
for run in $(seq 1 "$runs"); do
  fresh_home
  first_window "quarn (welcome)   " "$quarn"
  first_window "goldendict        " goldendict
  rm -rf "$home"
  fresh_home
  t0=$(now_ms)
  "$quarn" --autostart > /dev/null 2>&1 &
  pid=$!
  if poll 60000 quarn_ready; then
    echo "quarn --autostart : ready $(($(now_ms) - t0)) ms, at rest $(sleep 5; memory "$pid")"
  else
    echo "quarn --autostart : not ready in 60 s"
  fi
  stop "$pid"
  rm -rf "$home"
done

[ "${DAY:-1}" = 0 ] && exit 0

# --- a day's use ------------------------------------------------------------------
echo "== a day's use of Quarn"
fresh_home
unset AT_SPI_BUS_ADDRESS
/usr/libexec/at-spi-bus-launcher --launch-immediately > /dev/null 2>&1 &
pids+=($!)
poll 10000 has_name org.a11y.Bus || { echo "the accessibility bus did not start"; exit 1; }
data=$XDG_DATA_HOME/app.quarn.Quarn
mkdir -p "$data"
"$service" "$data" --instant --reading-languages=en,ru > "$home/service.out" 2>&1 &
pids+=($!)
poll 10000 grep -q '^ready ' "$home/service.out" || { echo "the demo service did not start"; exit 1; }
mkfifo "$home/sample.in"
GTK_MODULES=gail:atk-bridge GDK_BACKEND=x11 GSETTINGS_BACKEND=memory NO_AT_BRIDGE= \
  "$sample" < "$home/sample.in" > "$home/sample.out" 2> /dev/null &
pids+=($!)
exec 7> "$home/sample.in"
poll 10000 grep -qx ready "$home/sample.out" || { echo "the sample window did not come up"; exit 1; }
locate() {  # <word>: "X Y W H" of it in the sample window
  local before
  before=$(wc -l < "$home/sample.out")
  echo "locate $1" >&7
  answered() { [ "$(wc -l < "$home/sample.out")" -gt "$before" ]; }
  poll 3000 answered && tail -n 1 "$home/sample.out" | sed -n 's/^at //p'
}
words=(serendipity letters attic pure Reading evening keeps mind curious calm Это короткая строка русском)
declare -A at
for word in "${words[@]}"; do at[$word]=$(locate "$word"); done

"$quarn" --autostart > /dev/null 2>&1 &
quarn_pid=$!
pids=("$quarn_pid" "${pids[@]}")
poll 60000 quarn_ready || { echo "Quarn did not get ready"; exit 1; }
sleep 5
echo "fresh, at rest      : $(memory "$quarn_pid")"
save_smaps "$quarn_pid" fresh
still_running() {  # <phase>: ends the run when Quarn has gone
  [ -d "/proc/$quarn_pid" ] && return 0
  wait "$quarn_pid"
  echo "Quarn ended during $1 (exit status $?); its log is in $out/quarn.log"
  exit 1
}

visible() { [ -n "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ]; }
hidden() { ! visible "$1"; }
panel_up() {  # the panel is the wide window titled Quarn (the toast is small)
  local id
  for id in $(xdotool search --onlyvisible --name '^Quarn$' 2>/dev/null); do
    [ "$(xdotool getwindowgeometry --shell "$id" | sed -n 's/^WIDTH=//p')" -ge 300 ] && return 0
  done
  return 1
}
panel_down() { ! panel_up; }

taps=0 failed_taps=0
t0=$(now_ms)
for i in $(seq 0 199); do
  read -r x y w h <<< "${at[${words[$((i % ${#words[@]}))]}]}"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  sleep 0.2
  xdotool key ctrl
  if poll 10000 panel_up; then taps=$((taps + 1)); else failed_taps=$((failed_taps + 1)); fi
  xdotool key Escape
  poll 5000 panel_down
done
still_running "the taps"
echo "200 taps            : $taps panels shown, $failed_taps without a panel, $(($(now_ms) - t0)) ms; $(memory "$quarn_pid")"

read -r ex ey _ eh <<< "${at[Reading]}"
read -r cx _ cw _ <<< "${at[calm]}"
read -r rx ry _ rh <<< "${at[Это]}"
read -r sx _ sw _ <<< "${at[русском]}"
# A drag starts a little outside its line, but never left of the screen
# (xdotool takes a negative number for an option).
ex=$((ex < 12 ? 12 : ex)) rx=$((rx < 12 ? 12 : rx))
# A read has finished when Quarn logs the text it acquired by recognition
# alone (a tap reads through accessibility first): its trace starts with the
# recognition, read by the first engine or, for the Russian line, read again
# by the engine of its script. The service hears only
# of the first read of each line: Quarn answers the rest from its cache.
ocr_reads() { grep -c ' INFO acquired .* trace=\["ocr' "$data/logs/quarn.log" 2>/dev/null; }
ocr_reads_past() { [ "$(ocr_reads)" -gt "$1" ]; }
reads=0
for i in $(seq 1 20); do
  before=$(ocr_reads)
  xdotool key ctrl+alt+a
  poll 10000 visible 'read an area$' || continue
  if [ $((i % 2)) -eq 1 ]; then
    xdotool mousemove $((ex - 12)) $((ey - 10)) mousedown 1
    xdotool mousemove $((ex + 200)) $((ey + 10))
    xdotool mousemove $((cx + cw + 14)) $((ey + eh + 10)) mouseup 1
  else
    xdotool mousemove $((rx - 12)) $((ry - 10)) mousedown 1
    xdotool mousemove $((rx + 200)) $((ry + 10))
    xdotool mousemove $((sx + sw + 140)) $((ry + rh + 10)) mouseup 1
  fi
  poll 20000 ocr_reads_past "$before" && reads=$((reads + 1))
  poll 10000 panel_up
  xdotool key Escape
  poll 5000 panel_down
done
still_running "the area reads"
echo "20 area reads       : $reads recognised a line; $(memory "$quarn_pid")"

click_menu() {
  local id
  id=$(menu_layout | grep -oP "\(\K[0-9]+(?=, \{'label': <'$1'>)")
  gdbus call --session --dest app.quarn.Quarn --object-path "$menu" \
    --method com.canonical.dbusmenu.Event -- "$id" clicked '<"">' 0 > /dev/null
}
# Asks the window to close as a window manager's close button does.
close_window() {
  python3 - "$1" <<'PY'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class Event(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
d = x.XOpenDisplay(None)
e = Event(type=33, window=int(sys.argv[1]), format=32)
e.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
e.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XSendEvent(d, int(sys.argv[1]), 0, 0, ctypes.byref(e))
x.XFlush.argtypes = [ctypes.c_void_p]
x.XFlush(d)
PY
}
for item in Notebook Settings; do
  click_menu "$item…"
  poll 20000 visible "^Quarn $item\$" || { echo "the $item window did not open"; continue; }
  sleep 2  # its page loads and lists
  close_window "$(xdotool search --onlyvisible --name "^Quarn $item\$" | head -n 1)"
  poll 10000 hidden "^Quarn $item\$" || echo "the $item window did not close"
done
still_running "the notebook and the settings"
echo "notebook, settings  : opened and closed; $(memory "$quarn_pid")"

sleep 5
echo "after use, 5 s rest : $(memory "$quarn_pid")"
save_smaps "$quarn_pid" used
sleep "$settle"
echo "after use, $((settle + 5)) s rest: $(memory "$quarn_pid")"
save_smaps "$quarn_pid" settled
