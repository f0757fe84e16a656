# A virtual desktop for Quarn and real applications, sourced by the reading
# benchmark and the real-applications test (bash). It expects to run inside
# `xvfb-run … dbus-run-session --` and provides:
#   desktop_start        a home of its own, the keyring, the accessibility bus
#   service_start        the demo lookup service answering at once
#   quarn_start / quarn_stop
#   poll MS COMMAND…     runs COMMAND until it succeeds, for at most MS
#   word_lookups         the word lookups the service received, one JSON per line
#   read_count, last_read  Quarn's reads of the text under the pointer (its log)
#   forget_lookups       empties Quarn's history while it is stopped
#   read_path TRACE      "accessibility", "recognition", … for a trace
#   desktop_stop         ends everything started here (called on exit)
#   desktop_finish       keeps Quarn's log, the service's record and the
#                        programs' output in $artifacts, closes the
#                        application (applications.sh) and ends the desktop
# The X server must run with -noreset (both callers start it so): Xvfb
# otherwise resets whenever its last client leaves, which deletes the root
# window's AT_SPI_BUS (the bus launcher's and the flags mode's), and a Qt
# application started after that looks for the bus on the session bus only,
# where it fails to connect about half of the time.
# The caller sets `quarn`, `service` and `artifacts` first, and may set
# `accessibility_mode` (see desktop_start) and `quarn_environment` (NAME=VALUE
# words for Quarn's environment).

now_ms() { date +%s%3N; }

poll() {  # <ms> <command>…: its words are expanded once, so pass a function
  local ms=$1; shift
  local deadline=$(($(now_ms) + ms))
  until "$@"; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.02
  done
}

desktop_pids=()
quarn_pid=""
quarn_environment=(${quarn_environment[@]+"${quarn_environment[@]}"})

desktop_stop() {
  quarn_stop
  local pid
  for pid in "${desktop_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${desktop_pids[@]}"; do wait "$pid" 2>/dev/null; done
  desktop_pids=()
  [ -n "${home:-}" ] && rm -rf "$home"
}

# The session's accessibility bus answers (asked without starting the
# service, which the launcher provides).
accessibility_bus_up() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.a11y.Bus 2>/dev/null | grep -q true
}
keyring_up() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true
}

# Sets the desktop's accessibility setting (org.a11y.Status on the session
# bus): IsEnabled and ScreenReaderEnabled, true or false.
set_desktop_accessibility() {
  local property
  for property in IsEnabled ScreenReaderEnabled; do
    gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
      --method org.freedesktop.DBus.Properties.Set org.a11y.Status "$property" "<$1>" > /dev/null
  done
}

# accessibility_mode says how applications that expose text only when asked
# are asked:
#   flags    (default) each application's own switch: GNOME_ACCESSIBILITY=1
#            for Firefox, ACCESSIBILITY_ENABLED=1 and
#            --force-renderer-accessibility for Chromium, and the bus
#            address on the root window (AT_SPI_BUS, which an X11 session's
#            bus launcher publishes) for Qt 5
#   desktop  the desktop's setting (org.a11y.Status) switched on before the
#            applications start, and nothing else
#   none     neither: what Quarn meets on a desktop where nothing asked
desktop_start() {
  accessibility_mode=${accessibility_mode:-flags}
  home=$(mktemp -d)
  export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
         XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/run
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset AT_SPI_BUS_ADDRESS
  data=$XDG_DATA_HOME/app.quarn.Quarn
  mkdir -p "$data"
  trap desktop_stop EXIT

  printf 'bench' | gnome-keyring-daemon --foreground --unlock --components=secrets \
    > "$home/keyring.out" 2>&1 &
  desktop_pids+=($!)
  /usr/libexec/at-spi-bus-launcher --launch-immediately > /dev/null 2>&1 &
  desktop_pids+=($!)
  poll 10000 accessibility_bus_up || { echo "the accessibility bus did not start"; return 1; }
  poll 10000 keyring_up || { echo "the keyring did not start"; return 1; }
  accessibility_address=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress | sed -n "s/^('\(.*\)',)$/\1/p")
  case $accessibility_mode in
    flags) xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "$accessibility_address" ;;
    desktop) set_desktop_accessibility true ;;
    none) ;;
    *) echo "unknown accessibility mode $accessibility_mode"; return 1 ;;
  esac
}

service_start() {
  "$service" "$data" --instant --reading-languages=en > "$home/service.out" 2>&1 &
  desktop_pids+=($!)
  service_ready() { grep -q '^ready ' "$home/service.out"; }
  poll 10000 service_ready || { echo "the demo service did not start"; return 1; }
  address=$(sed -n 's/^ready //p' "$home/service.out")
}

tray_menu_ready() {
  gdbus call --session --dest app.quarn.Quarn \
    --object-path /org/ayatana/NotificationItem/app_quarn_Quarn_quarn/Menu \
    --method com.canonical.dbusmenu.GetLayout -- 0 -1 '["label"]' 2>/dev/null | grep -q "Notebook…"
}
quarn_log_ready() { grep -q 'INFO tray:' "$data/logs/quarn.log" 2>/dev/null; }
# The panel, toast and overlay pages have loaded: a tap before that waits for
# the panel's page, and measures the start rather than the first tap.
quarn_pages_ready() {
  local page
  for page in panel toast overlay; do
    grep -q " INFO page ready page=$page\$" "$data/logs/quarn.log" 2>/dev/null || return 1
  done
}

# Starts Quarn and waits until its tray menu is up and its pages are ready;
# prints nothing.
quarn_start() {
  (cd "$home" && exec env "${quarn_environment[@]}" "$quarn" --autostart >> "$home/quarn.out" 2>&1) &
  quarn_pid=$!
  poll 60000 tray_menu_ready || { echo "Quarn did not finish starting (see quarn.log)"; return 1; }
  poll 5000 quarn_log_ready
  poll 60000 quarn_pages_ready || {
    echo "Quarn's pages did not load (see quarn.log and quarn-at-failure.out)"
    quarn_describe > "$home/quarn-at-failure.out" 2>&1
    return 1
  }
}

# What Quarn and the desktop's processes were doing, for a start that did not
# finish: the processes of this session, each of Quarn's threads with its
# state and where the kernel holds it, and their stacks when a debugger is
# installed.
quarn_describe() {
  ps -o pid,ppid,stat,etime,pcpu,rss,args --forest -s "$(ps -o sid= -p $$ | tr -d ' ')"
  local task
  for task in /proc/"$quarn_pid"/task/*; do
    echo "thread ${task##*/} $(cat "$task/comm") $(cut -d' ' -f3 "$task/stat") $(cat "$task/wchan")"
  done
  if command -v gdb > /dev/null; then
    gdb -p "$quarn_pid" -batch -ex "thread apply all bt" 2>/dev/null
  fi
}

quarn_gone() { ! kill -0 "$quarn_pid" 2>/dev/null; }
quarn_stop() {
  [ -n "$quarn_pid" ] || return 0
  kill "$quarn_pid" 2>/dev/null
  poll 15000 quarn_gone || kill -9 "$quarn_pid" 2>/dev/null
  wait "$quarn_pid" 2>/dev/null
  quarn_pid=""
  # Its well-known name goes with it; the next start must not hand over to it.
  quarn_name_gone() {
    ! gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner app.quarn.Quarn 2>/dev/null | grep -q true
  }
  poll 10000 quarn_name_gone
  cat "$data/logs/quarn.log" >> "$home/quarn-all.log" 2>/dev/null
  rm -f "$data/logs/quarn.log"
}

requests() { curl -s "$address/demo/requests"; }

desktop_finish() {
  cp "$home/quarn-all.log" "$artifacts/quarn.log" 2>/dev/null
  cat "$data/logs/quarn.log" >> "$artifacts/quarn.log" 2>/dev/null
  requests > "$artifacts/service-requests.json" 2>/dev/null
  cp "$home"/*.out "$artifacts/" 2>/dev/null
  app_close
  desktop_stop
}
word_lookups() {
  requests | jq -c '.[] | select(.path == "/api/quarn/v1/lookup/word") | .body | fromjson'
}
word_lookup_count() { word_lookups | wc -l; }

# Quarn's reads of the text under the pointer, as its log records their ends:
# "acquired chars=… trace=[…]" or "nothing to look up text=…".
read_lines() { grep -E ' INFO (acquired|nothing to look up) ' "$data/logs/quarn.log" 2>/dev/null; }
read_count() { read_lines | grep -c .; }
last_read() { read_lines | tail -n 1; }

# Forgets what Quarn looked up (while it is stopped), so that a word asked
# again reaches the service again instead of coming from the history.
forget_lookups() { sqlite3 "$data/quarn.db" 'DELETE FROM history'; }

# The path a read took, from its trace: accessibility (the text under the
# point; "line recognised" when recognition found the line in the
# element's text, whose place under the point the application did not
# tell), a name or value (one word, no sentence), or recognition, the
# latter after what accessibility answered ("nothing" or only the area).
read_path() {
  case $1 in
    *'"uia: text"'*) echo accessibility ;;
    *'"uia: text at the recognised line"'*) echo "accessibility (line recognised)" ;;
    *'"uia: value"'*) echo "accessible name" ;;
    *'"uia: region"'*ocr:*) echo "recognition (area)" ;;
    *ocr:*) echo recognition ;;
    'nothing to look up'*) echo "nothing read" ;;
    *) echo "?" ;;
  esac
}
