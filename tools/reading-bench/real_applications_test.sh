#!/usr/bin/env bash
# Quarn reading real applications from Debian, on a virtual desktop of its
# own (Xvfb, a D-Bus session with the accessibility bus, no window manager)
# with the demo lookup service answering at once. One step per application,
# each opened alone on the known sentences of testdata/reading, placed at
# 40,40 and closed (its window gone) before the next step opens another:
#   mousepad (GTK 3, two documents in tabs), featherpad (Qt 5), kwrite (KDE's
#   editor component, Qt 5), Firefox ESR, Chromium, sakura (a VTE terminal),
#   xterm, atril (a GTK 3 document viewer) and gnome-text-editor (GTK 4).
# In each step three taps of the right Ctrl key (through XTest) go to three
# words, the first of them the first tap in a newly focused application.
# Each checks what the service received, the panel's
# answer on the screen (its pictures), and reports its times to figures.txt
# in the artefact folder, with the pictures of the panel over each
# application, Quarn's log and the service's record. A last step over xterm
# holds every recognition of Quarn for half a second and taps twice, the second
# tap while the first one's capture runs: the panel must answer the second.
#   real_applications_test.sh <quarn> <quarn-demo-service> <quarn-tap-probe> <artefact folder>
set -uo pipefail
# It runs when QUARN_REAL_APPLICATIONS=1 (`make test` and `make test-real-applications` set it).
if [[ "${QUARN_REAL_APPLICATIONS:-}" != 1 ]]; then
  echo "[  SKIPPED ] set QUARN_REAL_APPLICATIONS=1 (make test sets it) to run it"
  exit 0
fi
here=$(dirname "$(realpath "$0")")
quarn=$(realpath "$1")
service=$(realpath "$2")
probe=$(realpath "$3")
artifacts=$(realpath -m "$4")
texts=$(realpath "$here/../../testdata/reading")

# What each step asserts on its taps:
#   exact  read through accessibility (the line found by recognition
#          included), the word and the sentence exactly as the application
#          shows them
#   word   the word exactly; the sentence too when the read went through
#          accessibility; when it went through recognition, which may cut
#          or join lines, a sentence that holds the word (its exactness is
#          reported, and measured by the reading benchmark)
# Every tap also needs the panel to show the answer, the first one in a
# newly focused application too (first_tap_checked=0 checks it for a
# finished read only).
declare -A expected_level=(
  # The text lies below a document tab list, whose tab holding the point
  # answers nothing there: found by searching what lies below it.
  [mousepad]=exact
  # Qt's plain text editor exposes its text but no offset at a point (-1)
  # and every character on its first line: recognition finds the line, the
  # word and sentence are the accessible text's.
  [featherpad]=exact
  # KDE's editor answers offset 0 at every point and gives its characters no
  # height: its text is found as featherpad's is.
  [kwrite]=exact
  [firefox]=exact
  [chromium]=exact
  # The terminal sits below a tab list as mousepad's text does.
  [sakura]=exact
  # xterm exposes no text: the word by recognition.
  [xterm]=word
  # Its page answers no offset at a point, but places each character right.
  [atril]=exact
  # GTK 4 knows only positions in its window, and answers no offset at a point.
  [gnome-text-editor]=exact
)
first_tap_checked=1

# The words each step taps, none twice in the run (a word asked again comes
# from Quarn's history and never reaches the service). Words in the middle of
# their sentences, without letters recognition confuses (l/I, rn/m).
declare -A step_words=(
  [mousepad]="breeze keeper gathered"
  [featherpad]="carried watched smooth"
  [kwrite]="grandmother curious outside"
  [firefox]="northern pine children"
  [chromium]="horizon pebbles glowed"
  [sakura]="scent baked waited"
  [xterm]="across bread rehearsed"
  [atril]="gentle along while"
  [gnome-text-editor]="quiet window orchestra"
)
steps=(mousepad featherpad kwrite firefox chromium sakura xterm atril gnome-text-editor)

if [ -z "${QUARN_REAL_APPS_INNER:-}" ]; then
  if [ -n "${DISPLAY:-}" ]; then
    echo "[  SKIPPED ] runs on a virtual display of its own; unset DISPLAY"; exit 0
  fi
  for tool in xvfb-run dbus-run-session gdbus gnome-keyring-daemon xdotool xprop sqlite3 curl jq \
              /usr/libexec/at-spi-bus-launcher mousepad featherpad kwrite firefox-esr chromium sakura \
              xterm atril gnome-text-editor; do
    command -v "$tool" >/dev/null || {
      echo "[  SKIPPED ] $tool is missing (scripts/install-deps.sh installs it)"; exit 0; }
  done
  export QUARN_REAL_APPS_INNER=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" dbus-run-session -- "$0" "$@"
fi

source "$here/desktop.sh"
source "$here/applications.sh"

rm -rf "$artifacts"
mkdir -p "$artifacts"
figures=$artifacts/figures.txt
: > "$figures"
step="start-up"
failures=0

fail_run() {  # a step that cannot go on
  echo "FAILED in step \"$step\": $*"
  "$probe" shoot "$artifacts/failed-$step.png" 2>/dev/null
  echo "artefacts: $artifacts"
  exit 1
}
check_failed() {  # a checked tap that read wrong: the run goes on to report the rest
  echo "FAILED in step \"$step\": $*"
  failures=$((failures + 1))
}

desktop_start || fail_run "the desktop did not start"
trap desktop_finish EXIT
service_start || fail_run "the demo service did not start"
quarn_start || fail_run "Quarn did not start"

# Nothing of an earlier step is left on the screen: no application window
# and no open panel of Quarn.
screen_clear() {
  [ -z "$(xdotool search --onlyvisible --name '^Known sentences|known\.(txt|pdf)|Mousepad' 2>/dev/null)" ] &&
    [ "$("$probe" close)" = "nothing open" ]
}

for step in "${steps[@]}"; do
  screen_clear || fail_run "a window of the step before is still on the screen"
  failures_before=$failures
  app_open "$step" || fail_run "the application did not come up"
  read -r -a words <<< "${step_words[$step]}"
  for index in "${!words[@]}"; do
    word=${words[$index]}
    location=$(awk -v word="$word" '$5 == word { print $1, $2; exit }' <<< "$app_words")
    [ -n "$location" ] || fail_run "\"$word\" is not on the screen: $(tr '\n' ' ' <<< "$app_words")"
    read -r x y <<< "$location"
    kind=checked
    [ "$index" -eq 0 ] && kind="first tap"
    tap_word "$x" "$y" "$artifacts/$step-$word"
    expected_word=$(known_word "$word")
    expected_sentence=$(known_sentence "$word")
    sentence_exact="sentence exact"
    [ "$tap_sent_sentence" = "$expected_sentence" ] || sentence_exact="sentence not exact"
    echo "$step, $kind, $word: panel $tap_mapped ms, answer $tap_answer ms, via $tap_path," \
         "sent \"$tap_sent_word\" in \"$tap_sent_sentence\" ($sentence_exact)" >> "$figures"
    if [ "$kind" = "first tap" ] && [ "$first_tap_checked" = 0 ]; then
      [ "$tap_path" != none ] || check_failed "the first tap over \"$word\" ended no read"
      continue
    fi
    [ "$tap_window" = panel ] || check_failed "no panel for \"$word\" ($tap_trace)"
    [ "$tap_answer" != - ] || check_failed "the panel never showed the answer for \"$word\""
    [ "$tap_sent_word" = "$expected_word" ] ||
      check_failed "sent \"$tap_sent_word\" for \"$expected_word\" ($tap_trace)"
    if [ "${expected_level[$step]}" = exact ] && [[ "$tap_path" != accessibility* ]]; then
      check_failed "read by $tap_path, not accessibility ($tap_trace)"
    fi
    if [ "${expected_level[$step]}" = exact ] || [[ "$tap_path" = accessibility* ]]; then
      [ "$tap_sent_sentence" = "$expected_sentence" ] ||
        check_failed "sent the sentence \"$tap_sent_sentence\" for \"$expected_sentence\" ($tap_trace)"
    fi
    grep -qiw -- "$expected_word" <<< "$tap_sent_sentence" ||
      check_failed "sent the sentence \"$tap_sent_sentence\", which lacks \"$expected_word\""
  done
  app_close
  if [ "$failures" -eq "$failures_before" ]; then
    echo "PASS step: $step (${expected_level[$step]})"
  else
    echo "FAILED step: $step (${expected_level[$step]})"
  fi
done

# A slow recognition: Quarn again, with every recognition held for a while
# (QUARN_RECOGNITION_HOLD_MS), over xterm, which exposes no text. A tap comes
# while the capture of the tap before it still runs: the newer one
# supersedes the older, whose word never reaches the service, and the panel
# answers the word tapped last. The first tap warms the recognition.
step="xterm, slow recognition"
slow_words=(covered sunrise audience)  # warming, superseded, last tapped
# Long enough that the older capture still runs when the newer tap comes
# (that tap follows Quarn's taking the older one at once), short beside the
# first recognition's time (3 s), which on a busy machine the recognition
# itself needs most of.
recognition_hold_ms=500
screen_clear || fail_run "a window of the step before is still on the screen"
quarn_stop
quarn_environment+=(QUARN_RECOGNITION_HOLD_MS=$recognition_hold_ms)
quarn_start || fail_run "Quarn did not start with its recognitions held"
grep -q 'recognitions are held' "$data/logs/quarn.log" || fail_run "Quarn does not hold its recognitions"
failures_before=$failures
app_open xterm || fail_run "the application did not come up"
word_centre() {  # <word>: "X Y" of its centre on the screen
  awk -v word="$1" '$5 == word { print $1, $2; exit }' <<< "$app_words"
}
for word in "${slow_words[@]}"; do
  [ -n "$(word_centre "$word")" ] || fail_run "\"$word\" is not on the screen: $(tr '\n' ' ' <<< "$app_words")"
done
# As in the other steps, the first tap needs only to end its read.
tap_word $(word_centre "${slow_words[0]}") "$artifacts/slow-${slow_words[0]}"
[ "$tap_path" != none ] || check_failed "the first tap over \"${slow_words[0]}\" ended no read"
older=$(known_word "${slow_words[1]}") newer=$(known_word "${slow_words[2]}")
tap_lines() { grep -cE ' INFO tap( |$)' "$data/logs/quarn.log" 2>/dev/null; }
superseded_lines() { grep -c ' INFO capture superseded ' "$data/logs/quarn.log" 2>/dev/null; }
lookups_before=$(word_lookup_count) reads_before=$(read_count)
taps_before=$(tap_lines) superseded_before=$(superseded_lines)
# The probe of the newer tap is ready (its recognition loaded) before the
# older tap, and taps once Quarn has taken the older one: its cue comes
# through a pipe, its line goes to a file.
cue=$home/newer-tap.cue newer_out=$home/newer-tap.out
rm -f "$cue"; mkfifo "$cue"
exec 8<> "$cue"
"$probe" tap $(word_centre "${slow_words[2]}") --marker "$newer" --on-cue --timeout-ms 120000 \
  --pictures "$artifacts/slow-${slow_words[2]}" < "$cue" > "$newer_out" 2>&1 &
newer_pid=$!
newer_ready() { grep -qx ready "$newer_out" 2>/dev/null; }
poll 60000 newer_ready || fail_run "the probe of the newer tap did not get ready"
read -r older_x older_y <<< "$(word_centre "${slow_words[1]}")"
# Tapped as every tap here is (it waits for no panel: none comes yet).
older_at=$("$probe" tap "$older_x" "$older_y" --timeout-ms 1 | sed -n 's/^tap_at=\([0-9]*\).*/\1/p')
older_taken() { [ "$(tap_lines)" -gt "$taps_before" ]; }
poll 20000 older_taken || fail_run "Quarn took no tap over \"$older\""
echo go >&8
wait "$newer_pid"
exec 8>&-
newer_line=$(grep 'tap_at=' "$newer_out")
tap_follow "${newer_line:-}" "$lookups_before" "$reads_before"
echo "$step: taps $(( $(sed -n 's/.*tap_at=\([0-9]*\).*/\1/p' <<< "${newer_line:-}") - older_at )) ms apart," \
     "panel $tap_mapped ms, \"$newer\" shown $tap_answer ms after the newer tap, via $tap_path," \
     "sent \"$tap_sent_word\"" >> "$figures"
[ "$tap_window" = panel ] || check_failed "no panel after the newer tap ($tap_trace)"
[ "$tap_answer" != - ] || check_failed "the panel never showed \"$newer\", the word tapped last"
[ "$tap_sent_word" = "$newer" ] || check_failed "sent \"$tap_sent_word\" for \"$newer\" ($tap_trace)"
older_sent() { word_lookups | tail -n +"$((lookups_before + 1))" | jq -e --arg word "$older" 'select(.text == $word)' > /dev/null; }
older_sent && check_failed "the superseded word \"$older\" reached the service"
[ "$(superseded_lines)" -gt "$superseded_before" ] || check_failed "Quarn's log names no superseded capture"
app_close
if [ "$failures" -eq "$failures_before" ]; then
  echo "PASS step: $step"
else
  echo "FAILED step: $step"
fi

cat "$figures"
[ "$failures" -eq 0 ] || { echo "FAILED: $failures checks; artefacts in $artifacts"; exit 1; }
echo "PASS: every step; pictures and figures in $artifacts"
