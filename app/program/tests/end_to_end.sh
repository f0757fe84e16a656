#!/usr/bin/env bash
# Quarn as a user meets it, on a virtual desktop of its own: Xvfb, a D-Bus
# session with the accessibility bus and a throwaway keyring, the sample
# window (known English text and a Russian line, read through accessibility),
# the demo lookup service streaming its scripted answers without delay, and
# the real program with its GTK shell and this machine's backends, driven by
# xdotool:
#   0. a first tap while signed out: the panel's "Sign in" opens the service's
#      sign-in page, whose quarn:// link signs the program in
#   1. a tap of Ctrl over a word: the panel near the pointer with the answer
#   2. the save shortcut: the entry in the database and on the notebook page
#   3. the area shortcut and a drag: the overlay, then a lookup of the
#      recognised line
#   4. the screen-translation shortcut and a drag: the translated copy
#   5. export to CSV from the notebook page through the save dialog
#   6. sync: the saved entry is in the account's notebook on the service
#   then a tap over a word of the Russian line, and the program's idle memory.
# Each step checks what the program sent (the service's record), stored or
# showed (the windows on the screen, read back with tesseract), keeps a
# screenshot in the artefact folder and reports its time from the input to the
# visible result. A failure names its step; the screenshots, the program's log
# and the service's record stay in the artefact folder.
#   end_to_end.sh <quarn> <quarn-demo-service> <quarn-sample-window> <artefact folder>
set -uo pipefail
quarn=$(realpath "$1")
service=$(realpath "$2")
sample=$(realpath "$3")
artifacts=$(realpath -m "$4")

if [ -z "${QUARN_E2E_INNER:-}" ]; then
  # Its own display and session bus, whatever desktop it was started from.
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  for tool in xvfb-run dbus-run-session dbus-send gdbus gnome-keyring-daemon xdotool xprop xwd convert \
              import tesseract sqlite3 curl jq /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || {
      echo "[  SKIPPED ] $tool is missing (scripts/install-deps.sh installs it)"; exit 0; }
  done
  export QUARN_E2E_INNER=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$@"
fi

rm -rf "$artifacts"
mkdir -p "$artifacts"
home=$(mktemp -d)
figures=$artifacts/figures.txt
: > "$figures"
step="start-up"
quarn_pid="" sample_pid="" service_pid="" bus_pid="" keyring_pid=""

# Everything started here is ended here, the program first (its web
# processes end with it).
cleanup() {
  local pid
  for pid in "$quarn_pid" "$sample_pid" "$service_pid" "$bus_pid" "$keyring_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
  done
  for pid in "$quarn_pid" "$sample_pid" "$service_pid" "$bus_pid" "$keyring_pid"; do
    [ -n "$pid" ] && wait "$pid" 2>/dev/null
  done
  cp "$data/logs/quarn.log" "$artifacts/" 2>/dev/null
  cp "$home/quarn.out" "$artifacts/quarn-output.txt" 2>/dev/null
  cp "$home/frame-pace.txt" "$artifacts/" 2>/dev/null
  cp "$home/requests.json" "$artifacts/service-requests.json" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

now_ms() { date +%s%3N; }

shoot() { import -window root "$artifacts/$1.png" 2>/dev/null || echo "no screenshot $1"; }

fail() {
  echo "FAILED in step \"$step\": $*"
  local name
  name="failed-$(echo "$step" | tr ' ' '-')"
  shoot "$name"
  # The last window picture read back, and what was read in it.
  if [ -f "$home/window.png" ]; then
    cp "$home/window.png" "$artifacts/$name-window.png"
    read_picture "$home/window.png" > "$artifacts/$name-window.txt"
  fi
  curl -s "$address/demo/requests" > "$home/requests.json" 2>/dev/null
  echo "artefacts: $artifacts"
  exit 1
}

# Runs the command until it succeeds or `ms` milliseconds have passed (its
# words are expanded once: what must be read again belongs in a function).
poll() {
  local ms=$1; shift
  local deadline=$(($(now_ms) + ms))
  until "$@"; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.02
  done
}

figure() { echo "$1: $2" | tee -a "$figures"; }

# --- the desktop -------------------------------------------------------------
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
       XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset AT_SPI_BUS_ADDRESS
data=$XDG_DATA_HOME/app.quarn.Quarn
mkdir -p "$data"

mkdir -p "$home/bin"
export PATH=$home/bin:$PATH

printf 'e2e' | gnome-keyring-daemon --foreground --unlock --components=secrets \
  > "$home/keyring.out" 2>&1 &
keyring_pid=$!
# The accessibility bus and the sample window stand for the application the
# user works in, which a desktop serves first: on a loaded machine (a build
# beside the test) their answers to the program's accessibility calls, which
# it gives up after 250 ms each, must not wait behind the load. Without the
# right to raise a priority, nice warns and runs the program as it is.
nice -n -10 /usr/libexec/at-spi-bus-launcher --launch-immediately > /dev/null 2>&1 &
bus_pid=$!
# Asked without starting the service, which the launcher above provides.
accessibility_bus_up() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.a11y.Bus 2>/dev/null | grep -q true
}
keyring_up() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true
}
poll 10000 accessibility_bus_up || fail "the accessibility bus did not start"
poll 10000 keyring_up || fail "the keyring did not start"

"$service" "$data" --instant --reading-languages=en,ru --account > "$home/service.out" 2>&1 &
service_pid=$!
poll 10000 grep -q '^ready ' "$home/service.out" || fail "the lookup service did not start"
address=$(sed -n 's/^ready //p' "$home/service.out")

# Web pages the program opens go to a stand-in of the browser, so that nothing
# here ever starts one: it records every page, and on the service's sign-in
# page it does what the browser and the desktop do once the user approves:
# it follows the page's redirect (the demo service plays the page) and hands
# its quarn:// link to Quarn.
cat > "$home/bin/xdg-open" <<STANDIN
#!/bin/sh
printf '%s\n' "\$1" >> "$home/opened.txt"
case "\$1" in
  "https://quarn.test/device?"*)
    link=\$(curl -s -o /dev/null -w '%{redirect_url}' "$address/demo/sign-in?\${1#*\?}")
    [ -n "\$link" ] && exec "$quarn" "\$link" >> "$home/link-launch.out" 2>&1 ;;
esac
STANDIN
chmod +x "$home/bin/xdg-open"

# The sample window gets GTK's accessibility bridge; its commands go through a
# pipe, its answers come back line by line.
mkfifo "$home/sample.in"
GTK_MODULES=gail:atk-bridge GDK_BACKEND=x11 GSETTINGS_BACKEND=memory NO_AT_BRIDGE= \
  nice -n -10 "$sample" < "$home/sample.in" > "$home/sample.out" 2> "$home/sample.err" &
sample_pid=$!
exec 7> "$home/sample.in"
poll 10000 grep -qx ready "$home/sample.out" || fail "the sample window did not come up"

# "at X Y W H" of the word in the sample window, as shell words.
locate() {
  local before
  before=$(wc -l < "$home/sample.out")
  echo "locate $1" >&7
  answered() { [ "$(wc -l < "$home/sample.out")" -gt "$before" ]; }
  poll 3000 answered || fail "the sample window did not answer"
  tail -n 1 "$home/sample.out" | sed -n 's/^at //p'
}

# The sample window's text reachable through the accessibility registry.
accessibility=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.a11y.Bus.GetAddress | sed -n "s/^('\(.*\)',)$/\1/p")
sample_registered() {
  gdbus call --address "$accessibility" --dest org.a11y.atspi.Registry \
    --object-path /org/a11y/atspi/accessible/root --method org.a11y.atspi.Accessible.GetChildren \
    2>/dev/null | grep -q "accessible/root"
}
poll 10000 sample_registered || fail "the sample window is not in the accessibility registry"

# Where the words the steps point at are, read before Quarn starts.
read -r word_x word_y word_w word_h <<< "$(locate serendipity)"
read -r reading_x reading_y _ reading_h <<< "$(locate Reading)"
read -r calm_x _ calm_w _ <<< "$(locate calm)"
read -r finding_x finding_y _ _ <<< "$(locate Finding)"
read -r russian_x russian_y russian_w russian_h <<< "$(locate языке)"
[ -n "$word_h" ] && [ -n "$reading_h" ] && [ -n "$calm_w" ] && [ -n "$finding_y" ] &&
  [ -n "$russian_h" ] || fail "the sample window does not show its text"

requests() { curl -s "$address/demo/requests"; }
# The bodies of the requests to this path, one JSON text per line.
bodies_to() { requests | jq -c --arg path "$1" '.[] | select(.path == $path) | .body | fromjson'; }
# Whether a request to this path had a body for which the jq condition holds.
# (Over the bodies as one list: jq 1.6 -e exits 0 when a filter gives nothing.)
requested_body() {  # <path> <condition> [jq options...]
  bodies_to "$1" | jq -e -s "${@:3}" "any(.[]; $2)" > /dev/null
}

# The id of the visible window whose name matches, the widest when several do.
visible_window() {
  local id best="" best_width=0 width
  for id in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    width=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | sed -n 's/^WIDTH=//p')
    [ "${width:-0}" -gt "$best_width" ] && best=$id best_width=$width
  done
  echo "$best"
}
# The panel shares its title with the toast, which can be as wide: the panel
# is the one of the two that is a utility window (the toast a notification).
panel_window() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Quarn$' 2>/dev/null); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q '_NET_WM_WINDOW_TYPE_UTILITY' &&
      echo "$id" && return 0
  done
}
has_panel() { [ -n "$(panel_window)" ]; }
no_panel() { ! has_panel; }
# Escape closes what is on top: the overlay, else the screen translation, else
# the panel; each step closes what it opened before the next one starts.
close_with_escape() {  # <what> <check that it is gone>
  xdotool key Escape
  poll 15000 "${@:2}" || fail "Escape did not close the $1"
}
# Whether the window covers the point.
covers() {  # <window id> <x> <y>
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  [ "$2" -ge "$X" ] && [ "$2" -lt $((X + WIDTH)) ] && [ "$3" -ge "$Y" ] && [ "$3" -lt $((Y + HEIGHT)) ]
}
# Whether a visible window of the program covers the point.
covered_by_quarn() {  # <x> <y>
  local id
  for id in $(xdotool search --onlyvisible --name '^Quarn' 2>/dev/null); do
    covers "$id" "$1" "$2" && return 0
  done
  return 1
}

# What tesseract reads in a picture, enlarged twice for the small page text.
# On one thread: its OpenMP threads spin at every barrier, and on a busy
# machine one reading then takes many seconds.
read_picture() {
  convert "$1" -resize 200% "$home/read.png" 2>/dev/null &&
    OMP_THREAD_LIMIT=1 tesseract "$home/read.png" - 2>/dev/null
}
# The same for a picture whose text may still be fading in: every pixel
# darker than the page's background counts as ink.
read_faint_picture() {
  convert "$1" -colorspace Gray -threshold 90% -resize 200% "$home/read.png" 2>/dev/null &&
    OMP_THREAD_LIMIT=1 tesseract "$home/read.png" - 2>/dev/null
}
window_reads() {  # <window id> <text>...
  window_part_reads "$1" "" "${@:2}"
}
# The same in a part of the window (WxH+X+Y), which reads faster.
window_part_reads() {  # <window id> <part> <text>...
  local id=$1 part=$2; shift 2
  import -window "$id" ${part:+-crop "$part"} "$home/window.png" 2>/dev/null || return 1
  local text
  text=$(read_picture "$home/window.png")
  local expected
  for expected in "$@"; do grep -qF -- "$expected" <<< "$text" || return 1; done
}

# Pictures of a window taken as fast as xwd goes, named by their time, until
# `ms` have passed; then the time of the first picture that reads the text
# (pictures are searched by halves: once shown, the text stays).
frames_dir=$home/frames
record_frames() {  # <window id> <ms>
  rm -rf "$frames_dir"; mkdir -p "$frames_dir"
  local deadline=$(($(now_ms) + $2))
  while [ "$(now_ms)" -lt "$deadline" ]; do
    xwd -silent -id "$1" -out "$frames_dir/$(now_ms).xwd" 2>/dev/null || break
  done
}
first_frame_reading() {  # <text> <name>: prints the time of the first frame showing it
  local frames=("$frames_dir"/*.xwd)
  local low=0 high=$((${#frames[@]} - 1)) found=""
  while [ "$low" -le "$high" ]; do
    local middle=$(((low + high) / 2))
    if read_faint_picture "xwd:${frames[$middle]}" | grep -qF -- "$1"; then
      found=${frames[$middle]} high=$((middle - 1))
    else
      low=$((middle + 1))
    fi
  done
  [ -n "$found" ] || return 1
  # That frame and the one before it are kept, with the pace of the pictures.
  local index
  for index in "${!frames[@]}"; do [ "${frames[$index]}" = "$found" ] && break; done
  convert "xwd:$found" "$artifacts/$2-shown.png" 2>/dev/null
  [ "$index" -gt 0 ] && convert "xwd:${frames[$((index - 1))]}" "$artifacts/$2-before.png" 2>/dev/null
  local first last
  first=$(basename "${frames[0]}" .xwd) last=$(basename "${frames[-1]}" .xwd)
  echo "$2: ${#frames[@]} pictures in $((last - first)) ms" >> "$home/frame-pace.txt"
  basename "$found" .xwd
}

# The top-level window under the pointer as the X server stacks them (what
# Quarn's read asks first), with its name and process: for a read that went
# to the wrong window.
window_under_pointer() {
  local X Y SCREEN WINDOW
  eval "$(xdotool getmouselocation --shell 2>/dev/null)"
  echo "window under the pointer at $X,$Y: $WINDOW $(xprop -id "$WINDOW" WM_NAME _NET_WM_PID 2>/dev/null | tr '\n' ' ')"
}

# --- the program ---------------------------------------------------------------
(cd "$home" && exec "$quarn" --autostart > "$home/quarn.out" 2>&1) &
quarn_pid=$!
menu=/org/ayatana/NotificationItem/app_quarn_Quarn_quarn/Menu
menu_layout() {
  gdbus call --session --dest app.quarn.Quarn --object-path "$menu" \
    --method com.canonical.dbusmenu.GetLayout -- 0 -1 '["label"]' 2>/dev/null
}
# Clicks a tray menu item by its label, as the desktop's indicator host does.
click_menu() {
  local id
  id=$(menu_layout | grep -oP "\(\K[0-9]+(?=, \{'label': <'$1'>)")
  [ -n "$id" ] || fail "the tray menu has no item \"$1\""
  gdbus call --session --dest app.quarn.Quarn --object-path "$menu" \
    --method com.canonical.dbusmenu.Event -- "$id" clicked '<"">' 0 > /dev/null
}
tray_ready() { menu_layout | grep -q "Notebook…"; }
poll 30000 tray_ready || fail "Quarn did not finish starting (see quarn.log)"
log_ready() { grep -q 'INFO tray:' "$data/logs/quarn.log" 2>/dev/null; }
poll 5000 log_ready

# --- 0. signed out: sign in from the panel -----------------------------------------
step="sign in"
# Whether the service got a request to this path after one to the first.
requested() {  # <path> [<after path>]
  requests | jq -e --arg path "$1" --arg after "${2:-}" 'map(.path)
    | (if $after == "" then 0 else index($after) end) as $from
    | $from != null and (.[$from:] | index($path)) != null' > /dev/null
}
read -r letters_x letters_y letters_w letters_h <<< "$(locate letters)"
xdotool mousemove $((letters_x + letters_w / 2)) $((letters_y + letters_h / 2))
sleep 0.3
# The tap's press and release go out together (xdotool sends them 12 ms apart
# by default, and a loaded machine can hold the release past the longest tap).
xdotool key --delay 0 ctrl
poll 20000 has_panel || fail "no panel appeared"
panel=$(panel_window)
signed_out_panel() { window_reads "$panel" "Sign in again"; }
poll 30000 signed_out_panel || fail "the panel of a signed-out program offers no sign-in"
shoot 0-signed-out-panel
# The "Sign in" button is the panel's one strong blue area.
import -window "$panel" "$home/window.png"
button=$(convert "$home/window.png" -alpha off -fx "b > 0.6 && r < 0.3 && g < 0.5" -format "%@" info:)
[[ "$button" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -ge 20 ] ||
  fail "the panel shows no sign-in button (blue area: $button)"
button_x=$((BASH_REMATCH[3] + BASH_REMATCH[1] / 2)) button_y=$((BASH_REMATCH[4] + BASH_REMATCH[2] / 2))
eval "$(xdotool getwindowgeometry --shell "$panel")"
start=$(now_ms)
xdotool mousemove $((X + button_x)) $((Y + button_y)) click 1
page_opened() { grep -q "^https://quarn.test/device?code=" "$home/opened.txt" 2>/dev/null; }
poll 10000 page_opened || fail "the sign-in page did not open: $(cat "$home/opened.txt" 2>/dev/null)"
poll 15000 requested /api/quarn/v1/auth/device/exchange ||
  fail "the program did not exchange the grant: $(cat "$home/link-launch.out" 2>/dev/null)"
poll 15000 requested /api/quarn/v1/me /api/quarn/v1/auth/device/exchange ||
  fail "the program did not read the account after signing in"
figure "sign-in button to the account read" "$(($(now_ms) - start)) ms"
close_with_escape panel no_panel
echo "PASS step 0: $step"

# --- 1. a tap of Ctrl over a word -------------------------------------------------
# First taps over another word of the window fill the accessibility caches
# of both sides, as any earlier use in a session would: until one is read
# through accessibility (at most four). Their times are reported; the step
# is measured on the tap after them.
step="first taps"
xdotool mousemove $((letters_x + letters_w / 2)) $((letters_y + letters_h / 2))
sleep 0.3
acquired_lines() { grep -c ' INFO acquired ' "$data/logs/quarn.log" 2>/dev/null; }
for attempt in 1 2 3 4; do
  before=$(acquired_lines)
  start=$(now_ms)
  xdotool key --delay 0 ctrl
  read_again() { [ "$(acquired_lines)" -gt "$before" ]; }
  poll 20000 read_again || fail "a tap read nothing"
  trace=$(grep ' INFO acquired ' "$data/logs/quarn.log" | tail -n 1 | sed 's/.*trace=//')
  figure "tap $attempt of the session to its text read" "$(($(now_ms) - start)) ms, $trace"
  poll 10000 has_panel || fail "no panel appeared"
  close_with_escape panel no_panel
  [[ "$trace" == *'"uia: text"'* ]] && break
done

step="tap over a word"
px=$((word_x + word_w / 2)) py=$((word_y + word_h / 2))
xdotool mousemove "$px" "$py"
sleep 0.3  # the pointer's rest before the tap
start=$(now_ms)
xdotool key --delay 0 ctrl
poll 10000 has_panel || fail "no panel appeared"
visible_at=$(now_ms)
panel=$(panel_window)
record_frames "$panel" 1200
shoot 1-tap-panel
eval "$(xdotool getwindowgeometry --shell "$panel")"
# The panel opens beside the word it explains.
dx=$((px < X ? X - px : (px > X + WIDTH ? px - X - WIDTH : 0)))
dy=$((py < Y ? Y - py : (py > Y + HEIGHT ? py - Y - HEIGHT : 0)))
[ "$dx" -le 80 ] && [ "$dy" -le 80 ] ||
  fail "the panel at $X,$Y ${WIDTH}x$HEIGHT is far from the pointer at $px,$py"
requested_body /api/quarn/v1/lookup/word '.text == "serendipity"
    and .context == "Finding the old letters in the attic was pure serendipity."' ||
  fail "the service got no lookup of serendipity in its sentence: $(requests)
$(grep ' INFO acquired ' "$data/logs/quarn.log" | tail -n 1)
$(window_under_pointer)"
# The first answer chunk the service sent after the tap (nothing else asked
# it anything since).
first_chunk_at=$(curl -s "$address/demo/chunks" | jq --argjson start "$start" 'map(select(. >= $start)) | min')
answered_at=$(first_frame_reading "Demo-Dienst" 1-tap-answer) || fail "the panel never showed the streamed answer"
window_reads "$panel" "serendipity" "Demo-Dienst" "Save to notebook" ||
  fail "the panel does not show the answer"
figure "tap to panel visible" "$((visible_at - start)) ms"
figure "tap to the answer's first chunk sent by the service" "$((first_chunk_at - start)) ms"
figure "tap to the streamed answer shown" "$((answered_at - start)) ms"
echo "PASS step 1: $step"

# --- 2. save, and the notebook --------------------------------------------------
step="save to the notebook"
database=$data/quarn.db
saved_rows() {
  sqlite3 "$database" "SELECT count(*) FROM memo_items WHERE headword = 'serendipity'
    AND context_sentence = 'Finding the old letters in the attic was pure serendipity.'
    AND meaning LIKE 'Demo-Antwort für „serendipity“%' AND deleted_at IS NULL" 2>/dev/null
}
start=$(now_ms)
xdotool key ctrl+alt+s
entry_stored() { [ "$(saved_rows)" = 1 ]; }
poll 10000 entry_stored || fail "the database holds no saved entry"
figure "save shortcut to entry stored" "$(($(now_ms) - start)) ms"
panel_saved() { window_reads "$(panel_window)" "Saved"; }
poll 10000 panel_saved || fail "the panel does not say Saved"
shoot 2-saved-panel
start=$(now_ms)
click_menu "Notebook…"
notebook_shown() { [ -n "$(visible_window '^Quarn Notebook$')" ]; }
poll 15000 notebook_shown || fail "the notebook window did not open"
notebook=$(visible_window '^Quarn Notebook$')
# The header and the list column.
notebook_lists() { window_part_reads "$notebook" 600x300+0+0 "Notebook" "serendipity" "Demo-Antwort"; }
poll 15000 notebook_lists || fail "the notebook page does not list the entry"
figure "notebook menu item to the entry listed" "$(($(now_ms) - start)) ms"
import -window "$notebook" "$artifacts/2-notebook.png"
# It opens centred, over the sample window's lower lines: it moves below them
# (export uses it later), so that no later step reads or taps through it.
xdotool windowmove --sync "$notebook" 40 340
covers "$notebook" "$russian_x" "$russian_y" && fail "the notebook still covers the sample window"
echo "PASS step 2: $step"

# --- 3. the area shortcut and a drag ----------------------------------------------
step="read an area"
close_with_escape panel no_panel
start=$(now_ms)
xdotool key ctrl+alt+a
overlay_shown() { [ -n "$(visible_window 'read an area$')" ]; }
poll 10000 overlay_shown || fail "the overlay did not appear"
figure "area shortcut to overlay visible" "$(($(now_ms) - start)) ms"
# The page takes a drag once it has shown this opening's hint (on showing
# it also drops a drag begun before). The hint is the one light box at the top
# of the dark screen: cut out and made black on white, it reads well.
overlay_ready() {  # <hint text>
  import -window root -crop 1600x80+0+0 "$home/window.png" 2>/dev/null || return 1
  convert "$home/window.png" +repage -fuzz 20% -trim +repage -colorspace Gray -threshold 70% \
    -resize 200% "$home/read.png" 2>/dev/null &&
    OMP_THREAD_LIMIT=1 tesseract "$home/read.png" - 2>/dev/null | grep -qF -- "$1"
}
poll 10000 overlay_ready "Drag to select" || fail "the overlay shows no hint"
# Whether the marquee has followed the drag to the point: its size label, the
# one light box there on the dark screen, sits just below and right of it.
marquee_reaches() {  # <x> <y>
  import -window root -crop "140x40+$(($1 + 4))+$(($2 + 2))" "$home/window.png" 2>/dev/null &&
    [ "$(convert "$home/window.png" -colorspace Gray -format '%[fx:maxima > 0.8]' info:)" = 1 ]
}
# A drag from above the line's start to below its end, in a few moves.
xdotool mousemove $((reading_x - 12)) $((reading_y - 10)) mousedown 1
xdotool mousemove $((reading_x + 200)) $((reading_y + 10))
xdotool mousemove $((calm_x + calm_w + 14)) $((reading_y + reading_h + 10))
poll 15000 marquee_reaches $((calm_x + calm_w + 14)) $((reading_y + reading_h + 10)) ||
  fail "the marquee did not follow the drag"
shoot 3-area-overlay
start=$(now_ms)
xdotool mouseup 1
area_line="Reading every evening keeps the mind curious and calm."
line_requested() {
  requested_body /api/quarn/v1/lookup/translate '.text == $line and .kind == "sentence"' \
    --arg line "$area_line"
}
# The program recognises the area first: the same bound as the screen
# translation's below.
poll 45000 line_requested || fail "the service got no lookup of the recognised line: $(requests)"
requested_at=$(now_ms)
poll 10000 has_panel || fail "no panel appeared for the area"
record_frames "$(panel_window)" 1500
area_answered_at=$(first_frame_reading "Demo-Dienstes" 3-area-answer) ||
  fail "the panel never showed the translation of the line"
shoot 3-area-panel
figure "area drag released to the recognised line sent" "$((requested_at - start)) ms"
figure "area drag released to the answer shown" "$((area_answered_at - start)) ms"
echo "PASS step 3: $step"

# --- 4. the screen-translation shortcut and a drag ------------------------------
step="translate on screen"
close_with_escape panel no_panel
xdotool key ctrl+alt+t
poll 10000 overlay_shown || fail "the overlay did not appear"
poll 10000 overlay_ready "Drag over what" || fail "the overlay shows no hint"
xdotool mousemove $((finding_x - 12)) $((finding_y - 10)) mousedown 1
xdotool mousemove $((finding_x + 300)) $((finding_y + 30))
xdotool mousemove $((calm_x + calm_w + 20)) $((reading_y + reading_h + 10))
poll 15000 marquee_reaches $((calm_x + calm_w + 20)) $((reading_y + reading_h + 10)) ||
  fail "the marquee did not follow the drag"
start=$(now_ms)
xdotool mouseup 1
# The two English lines, as they are on the screen.
screen_requested() {
  requested_body /api/quarn/v1/lookup/translate '.format == "segments-v1"
    and .text == "<<0>> Finding the old letters in the attic was pure serendipity.\n<<1>> Reading every evening keeps the mind curious and calm."'
}
poll 45000 screen_requested || fail "the service got no screen translation of the three lines: $(requests)"
requested_at=$(now_ms)
copy_shown() { window_part_reads root 1000x300+0+0 "Zeile 1 auf Deutsch" "Zeile 2 auf Deutsch"; }
poll 15000 copy_shown || fail "the translated copy did not appear"
figure "screen drag released to the lines sent" "$((requested_at - start)) ms"
figure "screen drag released to the translated copy read back" "$(($(now_ms) - start)) ms"
shoot 4-screen-translation
echo "PASS step 4: $step"

# --- 5. export to CSV from the notebook page ------------------------------------
step="export to CSV"
no_copy() { [ -z "$(visible_window 'translated$')" ]; }
close_with_escape "translated copy" no_copy
export_file=$home/exports/my-words.csv
mkdir -p "$home/exports"
# The page's keyboard path: the search field, then the language and export
# buttons; the export menu opens on its first entry, CSV.
start=$(now_ms)
xdotool windowfocus --sync "$notebook" key ctrl+f Tab Tab Return
# The menu is open on its first entry once that entry's strong blue shows
# below the export button, at the page's top right.
export_menu_open() {
  import -window "$notebook" -crop 400x220+500+0 "$home/window.png" 2>/dev/null || return 1
  local blue
  blue=$(convert "$home/window.png" +repage -alpha off -fx "b > 0.6 && r < 0.3 && g < 0.5" \
    -format "%@" info: 2>/dev/null)
  [[ "$blue" =~ ^([0-9]+)x[0-9]+\+[0-9]+\+([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -ge 100 ] &&
    [ "${BASH_REMATCH[2]}" -ge 50 ]
}
poll 10000 export_menu_open || fail "the export menu did not open on its first entry"
import -window "$notebook" "$artifacts/5-export-menu.png"
xdotool key Return
dialog_shown() { [ -n "$(visible_window '^Export notebook as CSV$')" ]; }
poll 15000 dialog_shown || fail "no save dialog opened"
dialog=$(visible_window '^Export notebook as CSV$')
shoot 5-save-dialog
xdotool windowfocus --sync "$dialog" key ctrl+a
xdotool type --delay 5 "$export_file"
xdotool key Return
no_dialog() { [ -z "$(visible_window '^Export notebook as CSV$')" ]; }
poll 10000 no_dialog || fail "the save dialog did not close"
exported() { [ -s "$export_file" ]; }
poll 10000 exported || fail "no file was written"
figure "export chosen to the file written" "$(($(now_ms) - start)) ms"
shoot 5-exported
expected_header="headword,lemma,ipa,pos,meaning,context,context_translation,example,source_language,target_language,tags,note,source_app,url,created_at"
expected_row='serendipity,,,,Demo-Antwort für „serendipity“ im Satz „Finding the old letters in the attic was pure serendipity.“,Finding the old letters in the attic was pure serendipity.,,,en,de,,,Quarn-sample-window,,'
# Wait for the writer to finish: the header and one row per stored entry.
complete() { [ "$(wc -l < "$export_file")" -eq 2 ]; }
poll 5000 complete || fail "the file has $(wc -l < "$export_file") lines: $(cat "$export_file")"
cp "$export_file" "$artifacts/5-export.csv"
# Lines end with CR LF, as spreadsheet programs expect.
[ "$(tr -cd '\r' < "$export_file" | wc -c)" -eq 2 ] && [ "$(tail -c 2 "$export_file" | od -An -tx1 | tr -d ' ')" = 0d0a ] ||
  fail "the lines do not all end with CR LF"
[ "$(sed -n 1p "$export_file" | tr -d '\r')" = "$expected_header" ] ||
  fail "the header is $(sed -n 1p "$export_file")"
row=$(sed -n 2p "$export_file" | tr -d '\r')
[[ "$row" == "$expected_row"* ]] || fail "the row is $row"
[[ "${row#"$expected_row"}" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$ ]] ||
  fail "the row ends without its time: $row"
echo "PASS step 5: $step"

# --- 6. sync ------------------------------------------------------------------------
# The save was pushed to the account's notebook on the service.
step="sync"
account_holds_entry() {
  curl -s "$address/demo/memos" | jq -e 'map(select(.headword == "serendipity"
      and .contextSentence == "Finding the old letters in the attic was pure serendipity."
      and .deletedAt == null)) | length == 1' > /dev/null
}
poll 15000 account_holds_entry ||
  fail "the account's notebook on the service lacks the saved entry: $(curl -s "$address/demo/memos")"
curl -s "$address/demo/memos" > "$artifacts/6-account-notebook.json"
echo "PASS step 6: $step"

# --- a word in the Russian line -------------------------------------------------
step="tap over a Russian word"
read -r ru_x ru_y ru_w ru_h <<< "$(locate строка)"
covered_by_quarn $((ru_x + ru_w / 2)) $((ru_y + ru_h / 2)) &&
  fail "a window of the program covers the Russian line"
xdotool mousemove $((ru_x + ru_w / 2)) $((ru_y + ru_h / 2))
sleep 0.3
xdotool key --delay 0 ctrl
russian_requested() {
  requested_body /api/quarn/v1/lookup/word '.text == "строка"
      and .context == "Это короткая строка на русском языке." and .sourceLanguage == "ru"'
}
poll 20000 russian_requested || fail "the service got no lookup of строка in its sentence: $(requests)
$(grep ' INFO acquired ' "$data/logs/quarn.log" | tail -n 1)
$(window_under_pointer)"
poll 10000 has_panel || fail "no panel appeared"
# The answer names the tapped word: once it is in, the headword in the
# panel's top row is that word.
russian_answered() { window_reads "$(panel_window)" "Demo-Dienst"; }
poll 10000 russian_answered || fail "the panel never showed the answer"
headword_read=$(import -window "$(panel_window)" -crop 300x44+0+0 png:- 2>/dev/null |
  convert png:- -resize 200% png:- | tesseract -l rus - - 2>/dev/null)
grep -qF "строка" <<< "$headword_read" || fail "the panel's headword is not the tapped word: $headword_read"
shoot 6-russian-word
echo "PASS: $step"

# --- the program at rest after the run --------------------------------------------
step="idle memory"
close_with_escape panel no_panel
sleep 2  # at rest: no lookup, no page busy
memory_of() {  # <pid>: "RSS / PSS" in MB
  awk '/^Rss:/ {rss = $2} /^Pss:/ {pss = $2} END {printf "RSS %.0f MB / PSS %.0f MB", rss / 1024, pss / 1024}' \
    "/proc/$1/smaps_rollup"
}
figure "idle memory, the program" "$(memory_of "$quarn_pid")"
total_pss=0
for pid in $quarn_pid $(pgrep -P "$quarn_pid"); do
  total_pss=$((total_pss + $(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup")))
  [ "$pid" = "$quarn_pid" ] || figure "idle memory, $(cat "/proc/$pid/comm")" "$(memory_of "$pid")"
done
figure "idle memory, the program with its web processes" "PSS $((total_pss / 1024)) MB"
cat "$home/frame-pace.txt" 2>/dev/null
echo "PASS: every step; screenshots and figures in $artifacts"
