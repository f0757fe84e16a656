#!/usr/bin/env bash
# A start that fails is shown, on a virtual display of its own: Quarn started
# at login (--autostart) over a notebook file it cannot use must map a window
# that gives the reason, the file's full path and what to do, end with exit
# code 101 once the window is closed, say the same line on standard error,
# and leave the file as it was. One case per trouble:
#   garbage      a file that is no database
#   newer        a database of a newer schema
#   read-only    a valid database in a folder on a read-only mount
#   full disk    a first start on a full disk: nothing may be left behind,
#                neither an empty database nor an empty log
# The last two mount a small file system in a mount namespace of their own
# (unshare), which needs root or user namespaces; without them they are left
# out, and said so. The windows' pictures land in the artefact folder.
#   failed_start.sh <quarn> <quarn-demo-service> <artefacts>
set -uo pipefail
quarn=$(realpath "$1")
service=$(realpath "$2")
artifacts=$(realpath -m "$3")

if [ -z "${QUARN_FAILED_START_INNER:-}" ]; then
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  for tool in xvfb-run dbus-run-session gdbus gnome-keyring-daemon xdotool xprop import convert \
              tesseract sha256sum sqlite3; do
    command -v "$tool" >/dev/null || {
      echo "[  SKIPPED ] $tool is missing (scripts/install-deps.sh installs it)"; exit 0; }
  done
  export QUARN_FAILED_START_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x800x24 -noreset" dbus-run-session -- "$0" "$@"
fi

rm -rf "$artifacts"
mkdir -p "$artifacts"
home=$(mktemp -d)
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
failures=0
# A keyring of its own, unlocked, for the demo service's token.
printf 'failed-start' | gnome-keyring-daemon --foreground --unlock --components=secrets \
  > "$home/keyring.out" 2>&1 &
keyring_pid=$!
trap 'kill "$keyring_pid" 2>/dev/null; wait "$keyring_pid" 2>/dev/null; rm -rf "$home"' EXIT
keyring_up() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true
}

now_ms() { date +%s%3N; }
poll() {  # <ms> <command>…
  local ms=$1; shift
  local deadline=$(($(now_ms) + ms))
  until "$@"; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.02
  done
}

# The mapped window of a failed start.
failure_window() { xdotool search --onlyvisible --name '^Quarn could not start$' 2>/dev/null | head -n 1; }
has_failure_window() { [ -n "$(failure_window)" ]; }
no_failure_window() { ! has_failure_window; }

# Runs in the case's own environment (a mount namespace for the last two):
# starts Quarn, waits for its window, keeps its picture and text, closes it
# with its Close button and writes what happened to $case_dir.
run_quarn() {  # <case dir>
  local dir=$1
  "$quarn" --autostart > "$dir/stdout" 2> "$dir/stderr" &
  local pid=$!
  if poll 30000 has_failure_window; then
    local window X Y WIDTH HEIGHT SCREEN
    window=$(failure_window)
    xprop -id "$window" _NET_WM_WINDOW_TYPE > "$dir/window-type"
    import -window root "$dir/screen.png" 2>/dev/null
    import -window "$window" "$dir/window.png" 2>/dev/null
    convert "$dir/window.png" -resize 200% png:- 2>/dev/null |
      OMP_THREAD_LIMIT=1 tesseract - - 2>/dev/null | tr '\n' ' ' | tr -s ' ' > "$dir/window.txt"
    # The Close button spans the window's foot.
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 16)) click 1
    poll 10000 no_failure_window || echo "the window did not close" > "$dir/not-closed"
  else
    echo "no window was mapped" > "$dir/no-window"
    kill "$pid" 2>/dev/null
  fi
  wait "$pid"
  echo $? > "$dir/status"
}

fail_case() {
  echo "FAILED in case \"$name\": $*"
  failures=$((failures + 1))
}

# Checks what one case left in $dir: the window mapped as a dialog, its text,
# exit code 101, the line on standard error (a pattern).
check_case() {  # <name> <dir> <reason line> <text the window shows>...
  local name=$1 dir=$2 line=$3; shift 3
  [ -f "$dir/no-window" ] && { fail_case "no window was mapped: $(cat "$dir/stderr")"; return; }
  [ -f "$dir/not-closed" ] && fail_case "its window did not close"
  grep -q _NET_WM_WINDOW_TYPE_DIALOG "$dir/window-type" || fail_case "the window is no dialog"
  [ "$(cat "$dir/status")" = 101 ] || fail_case "the exit code is $(cat "$dir/status")"
  [[ "$(tail -n 1 "$dir/stderr")" == $line ]] ||
    fail_case "standard error ends with \"$(tail -n 1 "$dir/stderr")\", not \"$line\""
  local expected
  for expected in "$@"; do
    grep -qF -- "$expected" "$dir/window.txt" || fail_case "the window does not read \"$expected\": $(cat "$dir/window.txt")"
  done
  cp "$dir/window.png" "$artifacts/$name.png" 2>/dev/null
  cp "$dir/stderr" "$artifacts/$name-stderr.txt" 2>/dev/null
  cp "$dir/window.txt" "$artifacts/$name-window.txt" 2>/dev/null
  cp "$dir/screen.png" "$artifacts/$name-screen.png" 2>/dev/null
}

new_case() {  # <name>: a fresh data folder
  name=$1
  case_dir=$home/cases/$name
  mkdir -p "$case_dir"
  export XDG_DATA_HOME=$case_dir/data
  data=$XDG_DATA_HOME/app.quarn.Quarn
  mkdir -p "$data"
}
# A notebook as a user's would be: the demo service makes one, with its settings.
valid_notebook() {  # <data folder>
  poll 10000 keyring_up || fail_case "the keyring did not start"
  "$service" "$1" --instant > "$home/service.out" 2>&1 &
  local pid=$!
  service_ready() { grep -q '^ready ' "$home/service.out"; }
  poll 10000 service_ready || fail_case "the demo service did not make a notebook"
  kill "$pid"
  wait "$pid" 2>/dev/null
}

# --- garbage ------------------------------------------------------------------
new_case garbage
head -c 8192 /dev/urandom > "$data/quarn.db"
sum=$(sha256sum < "$data/quarn.db")
run_quarn "$case_dir"
check_case garbage "$case_dir" "Quarn could not start: database error: file is not a database" \
  "cannot read its notebook file" "quarn.db" "left as it is" "move the file"
[ "$(sha256sum < "$data/quarn.db")" = "$sum" ] || fail_case "the file was changed"
[ -e "$data/quarn.db-wal" ] && fail_case "a journal was left beside the file"
echo "case garbage done"

# --- newer --------------------------------------------------------------------
new_case newer
sqlite3 "$data/quarn.db" "PRAGMA user_version=7; CREATE TABLE later (x)"
sum=$(sha256sum < "$data/quarn.db")
run_quarn "$case_dir"
check_case newer "$case_dir" \
  "Quarn could not start: the database is at schema version 7, newer than this build understands (1)" \
  "newer version" "quarn.db" "left as it is"
[ "$(sha256sum < "$data/quarn.db")" = "$sum" ] || fail_case "the file was changed"
echo "case newer done"

# --- the two that mount a file system -----------------------------------------
namespace=()
if unshare --mount --propagation private true 2>/dev/null; then
  namespace=(unshare --mount --propagation private)
elif unshare --user --map-root-user --mount --propagation private true 2>/dev/null; then
  namespace=(unshare --user --map-root-user --mount --propagation private)
fi
if [ ${#namespace[@]} -eq 0 ]; then
  echo "note: the read-only and full-disk cases are left out: no mount namespace (unshare) here"
else
  export quarn home
  export -f run_quarn poll now_ms failure_window has_failure_window no_failure_window

  # --- read-only: a valid notebook in a folder mounted read-only ---------------
  new_case read-only
  valid_notebook "$data"
  sum=$(sha256sum < "$data/quarn.db")
  export case_dir data
  "${namespace[@]}" bash -c 'mount --bind "$data" "$data" && mount -o remount,bind,ro "$data" &&
    run_quarn "$case_dir"' || fail_case "the read-only mount failed"
  check_case read-only "$case_dir" \
    "Quarn could not start: database error: *" \
    "may not write its notebook file" "quarn.db" "writable"
  [ "$(sha256sum < "$data/quarn.db")" = "$sum" ] || fail_case "the file was changed"
  echo "case read-only done"

  # --- full disk: a first start on a small file system that is full -----------
  new_case full-disk
  export disk=$case_dir/disk XDG_DATA_HOME=$case_dir/disk/data
  mkdir -p "$disk"
  # Inside the namespace the small disk is seen only there: what is left on
  # it is listed before it goes.
  "${namespace[@]}" bash -c 'mount -t tmpfs -o size=256k tmpfs "$disk" &&
    { dd if=/dev/zero of="$disk/filler" bs=4k 2>/dev/null; true; } &&
    run_quarn "$case_dir" && (cd "$disk" && find . -mindepth 1 | sort) > "$case_dir/left"' ||
    fail_case "the small file system could not be mounted"
  check_case full-disk "$case_dir" "Quarn could not start: database error: database or disk is full" \
    "the disk is full" "quarn.db" "Free some space"
  [ "$(cat "$case_dir/left" 2>/dev/null)" = "./filler" ] ||
    fail_case "the failed start left files behind: $(tr '\n' ' ' < "$case_dir/left")"
  echo "case full disk done"
fi

[ "$failures" -eq 0 ] || { echo "artefacts: $artifacts"; exit 1; }
echo "PASS: every case; the windows' pictures in $artifacts"
