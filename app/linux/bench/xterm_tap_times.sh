#!/usr/bin/env bash
# Taps over words of an xterm (no accessibility: every tap reads by
# recognition) on a virtual desktop of its own without a window manager,
# against the demo lookup service answering at once, and the times from each
# tap (xdotool's Ctrl) to the program's log line of the read, to the panel
# mapped and to the service's first answer chunk. The first tap warms the
# engine and is left out; the medians of the others are printed last. Then,
# with the pointer over the shown panel, Escape must close it.
#   xterm_tap_times.sh <quarn> <quarn-demo-service> [taps]
set -uo pipefail
quarn=$(realpath "$1")
service=$(realpath "$2")
taps=${3:-11}

[ "$taps" -gt 0 ] || taps=0
if [ -z "${QUARN_TAP_TIMES_INNER:-}" ]; then
  export QUARN_TAP_TIMES_INNER=1
  unset DISPLAY
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$@"
fi

home=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  [ -n "${KEEP_LOG:-}" ] && cp "$data/logs/quarn.log" "$KEEP_LOG" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
now_ms() { date +%s%3N; }
poll() {
  local ms=$1; shift
  local deadline=$(($(now_ms) + ms))
  until "$@"; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.005
  done
}
median() { sort -n | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "-"}'; }

export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
       XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset AT_SPI_BUS_ADDRESS
data=$XDG_DATA_HOME/app.quarn.Quarn
mkdir -p "$data"

printf 'taps' | gnome-keyring-daemon --foreground --unlock --components=secrets \
  > "$home/keyring.out" 2>&1 &
pids+=($!)
/usr/libexec/at-spi-bus-launcher --launch-immediately > /dev/null 2>&1 &
pids+=($!)
sleep 0.5
"$service" "$data" --instant --reading-languages=en > "$home/service.out" 2>&1 &
pids+=($!)
poll 10000 grep -q '^ready ' "$home/service.out" || { echo "the service did not start"; exit 1; }
address=$(sed -n 's/^ready //p' "$home/service.out")

# Eight lines of prose, 64 columns each at most, in a 80x10 xterm.
cat > "$home/text.txt" <<'TEXT'
The morning frost lay thick upon the quiet valley below us.
Farmers walked slowly along the river towards the old mill.
A patient heron stood among the reeds and watched the water.
Somewhere a church bell rang across the cold and empty fields.
The travellers stitched their torn cloaks beside the fire.
Candlelight flickered through the windows of the cathedral.
Nobody spoke while the baker carried bread into the square.
By noon the frost had melted and the children ran outside.
TEXT
xterm -geometry 80x10+40+60 -fa 'DejaVu Sans Mono' -fs 13 -bg white -fg black \
  -e sh -c "cat '$home/text.txt'; exec sleep 100000" &
pids+=($!)
term_up() { xdotool search --onlyvisible --class xterm > /dev/null 2>&1; }
poll 10000 term_up || { echo "xterm did not show"; exit 1; }
term=$(xdotool search --onlyvisible --class xterm | head -n 1)
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$term")"
cell_w=$(((WIDTH - 4) / 80)) cell_h=$(((HEIGHT - 4) / 10))
origin_x=$((X + 2)) origin_y=$((Y + 2))

(cd "$home" && exec "$quarn" --autostart > "$home/quarn.out" 2>&1) &
pids+=($!)
log=$data/logs/quarn.log
log_ready() { grep -q 'INFO tray:' "$log" 2>/dev/null; }
poll 30000 log_ready || { echo "Quarn did not start"; cat "$home/quarn.out"; exit 1; }
sleep 1

panel_window() {
  local id width
  for id in $(xdotool search --onlyvisible --name '^Quarn$' 2>/dev/null); do
    width=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | sed -n 's/^WIDTH=//p')
    [ "${width:-0}" -ge 300 ] && { echo "$id"; return; }
  done
}
has_panel() { [ -n "$(panel_window)" ]; }
no_panel() { ! has_panel; }
lines_of() { grep -c "$1" "$log" 2>/dev/null; }

# Words at (line, column): one per line, never the first or last of a line.
words=("1 16:thick" "2 22:slowly" "3 2:patient" "4 29:across" "5 16:stitched" "6 12:flickered"
       "7 33:carried" "8 7:frost" "1 40:valley" "2 41:towards" "3 47:watched" "4 18:rang")
read_ms=() shown_ms=() chunk_ms=()
for ((i = 0; i < taps; ++i)); do
  spec=${words[$((i % ${#words[@]}))]}
  row=${spec%% *} rest=${spec#* } column=${rest%%:*} word=${rest#*:}
  x=$((origin_x + (column - 1) * cell_w + cell_w * ${#word} / 2))
  y=$((origin_y + (row - 1) * cell_h + cell_h / 2))
  xdotool mousemove "$x" "$y"
  sleep 0.3
  acquired=$(lines_of ' INFO acquired \| nothing to look up')
  start=$(now_ms)
  xdotool key --delay 0 ctrl
  read_done() { [ "$(lines_of ' INFO acquired \| nothing to look up')" -gt "$acquired" ]; }
  poll 20000 read_done || { echo "tap $i over $word: nothing was read"; continue; }
  read_at=$(now_ms)
  poll 10000 has_panel || { echo "tap $i over $word: no panel"; continue; }
  shown_at=$(now_ms)
  chunk_at=$(curl -s "$address/demo/chunks" |
    jq --argjson start "$start" 'map(select(. >= $start)) | min // empty')
  sent=$(curl -s "$address/demo/requests" | jq -r '[.[] | select(.path | endswith("/lookup/word"))
    | .body | fromjson] | last | "\(.text) | \(.context)"')
  trace=$(grep ' INFO acquired ' "$log" | tail -n 1 | sed 's/.*trace=//')
  echo "tap $i over \"$word\": read $((read_at - start)) ms, panel $((shown_at - start)) ms," \
       "first chunk $((${chunk_at:-0} - start)) ms; sent: $sent; $trace"
  if [ "$i" -gt 0 ]; then
    read_ms+=($((read_at - start))) shown_ms+=($((shown_at - start)))
    [ -n "$chunk_at" ] && chunk_ms+=($((chunk_at - start)))
  fi
  xdotool key Escape
  poll 5000 no_panel || echo "tap $i: Escape did not close the panel"
done
echo "medians of $((taps - 1)) warm taps: read $(printf '%s\n' "${read_ms[@]}" | median) ms," \
     "panel $(printf '%s\n' "${shown_ms[@]}" | median) ms," \
     "first chunk $(printf '%s\n' "${chunk_ms[@]}" | median) ms"

# Escape with the pointer over the panel itself.
xdotool mousemove $((origin_x + 15 * cell_w)) $((origin_y + cell_h / 2))
sleep 0.3
shown_once() { xdotool key --delay 0 ctrl; poll 8000 has_panel; }
poll 30000 shown_once || { echo "no panel for the Escape check"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$(panel_window)")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
sleep 0.3
xdotool key Escape
if poll 3000 no_panel; then echo "Escape over the panel closed it"; else
  echo "Escape over the panel did not close it"; exit 1; fi
