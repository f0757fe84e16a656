#!/usr/bin/env bash
# The reading benchmark: how well and how fast Quarn reads the word under the
# pointer in real applications. On a virtual desktop of its own (Xvfb, a
# D-Bus session with the accessibility bus and a throwaway keyring, no window
# manager) with the demo lookup service answering at once, it opens each
# application on the known sentences of testdata/reading and taps the right
# Ctrl key through XTest over different words, then reads what reached the
# service (the word and its sentence), which path Quarn took (its log), and
# when the panel was mapped, first painted the answer at all and first
# showed it readably (quarn-tap-probe).
#
# Per application, in this order:
#   1. the first tap after the application opened (Quarn has read another
#      application before: "first tap in a newly focused application");
#   2. N warm taps over other words (medians and rates come from these);
#   3. Quarn restarted, then one tap ("first tap after start").
# Before the first application Quarn reads one word in mousepad, which is
# then closed, so that every application's first tap meets a Quarn that has
# read something.
#
#   reading_bench.sh <quarn> <quarn-demo-service> <quarn-tap-probe> <artefact folder>
#                    [--taps N] [--apps a,b,…] [--accessibility flags|desktop|none]
#                    [--quarn-env NAME=VALUE]…
#
# Prints a table (also table.md in the artefact folder); every tap is a line
# of taps.tsv there, with the pictures of the panel over each application
# in pictures/. `make reading-bench` runs it on the normal build.
set -uo pipefail
here=$(dirname "$(realpath "$0")")
quarn=$(realpath "$1")
service=$(realpath "$2")
probe=$(realpath "$3")
artifacts=$(realpath -m "$4")
shift 4
taps=12
apps=mousepad,featherpad,kwrite,firefox,chromium,sakura,xterm,atril,gnome-text-editor
accessibility_mode=flags
quarn_environment=()
while [ $# -gt 0 ]; do
  case $1 in
    --taps) taps=$2; shift 2 ;;
    --apps) apps=$2; shift 2 ;;
    --accessibility) accessibility_mode=$2; shift 2 ;;
    --quarn-env) quarn_environment+=("$2"); shift 2 ;;
    *) echo "usage: reading_bench.sh <quarn> <quarn-demo-service> <quarn-tap-probe> <artefacts>" \
            "[--taps N] [--apps a,b,…] [--accessibility flags|desktop|none] [--quarn-env NAME=VALUE]…"
       exit 2 ;;
  esac
done
texts=$(realpath "$here/../../testdata/reading")

if [ -z "${QUARN_READING_BENCH_INNER:-}" ]; then
  export QUARN_READING_BENCH_INNER=1
  environment=()
  for setting in "${quarn_environment[@]}"; do environment+=(--quarn-env "$setting"); done
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" dbus-run-session -- "$0" "$quarn" "$service" \
    "$probe" "$artifacts" --taps "$taps" --apps "$apps" --accessibility "$accessibility_mode" \
    "${environment[@]}"
fi

source "$here/desktop.sh"
source "$here/applications.sh"

rm -rf "$artifacts"
mkdir -p "$artifacts/pictures"
tsv=$artifacts/taps.tsv
printf 'application\tkind\tword\tsent word\tsent sentence\texpected sentence\tpath\twindow\ttap to panel ms\ttap to answer ms\ttap to answer painted ms\ttrace\n' > "$tsv"

desktop_start || exit 1
trap desktop_finish EXIT
service_start || exit 1
quarn_start || exit 1

# One tap over a word, recorded as a line of taps.tsv.
record_tap() {  # <application> <kind> <x> <y> <word> [<picture name>]
  local application=$1 kind=$2 word=$5
  tap_word "$3" "$4" ${6:+"$artifacts/pictures/$6"}
  used_words+=("$word")
  local expected_word expected_sentence
  expected_word=$(known_word "$word")
  expected_sentence=$(known_sentence "$word")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$application" "$kind" \
    "$expected_word" "$tap_sent_word" "$tap_sent_sentence" "$expected_sentence" "$tap_path" \
    "$tap_window" "$tap_mapped" "$tap_answer" "$tap_painted" "$tap_trace" >> "$tsv"
  echo "  $kind: $expected_word -> \"$tap_sent_word\" / \"$tap_sent_sentence\" via $tap_path," \
       "panel $tap_mapped ms, answer $tap_answer ms (painted $tap_painted ms)"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# The summary of one application's warm taps, and its first taps, as a table row.
summarise() {  # <application>
  awk -F'\t' -v app="$1" '$1 == app && $2 == "warm"' "$tsv" > "$home/warm.tsv"
  local count words sentences paths panel answer painted fresh focused
  count=$(grep -c . "$home/warm.tsv")
  words=$(awk -F'\t' '$3 == $4' "$home/warm.tsv" | grep -c .)
  sentences=$(awk -F'\t' '$5 == $6' "$home/warm.tsv" | grep -c .)
  paths=$(cut -f7 "$home/warm.tsv" | sort | uniq -c | sort -rn | awk '{ n = $1; $1 = ""; sub(/^ /, ""); printf "%s%s %d", (NR > 1 ? ", " : ""), $0, n }')
  panel=$(cut -f9 "$home/warm.tsv" | grep -E '^[0-9]+$' | median)
  answer=$(cut -f10 "$home/warm.tsv" | grep -E '^[0-9]+$' | median)
  painted=$(cut -f11 "$home/warm.tsv" | grep -E '^[0-9]+$' | median)
  first_of() {
    awk -F'\t' -v app="$1" -v kind="$2" '$1 == app && $2 == kind {
      printf "%s / %s ms, painted %s ms, %s%s", $9, $10, $11, $7, ($3 == $4 && $5 == $6 ? ", exact" : ($3 == $4 ? ", word right" : ", word wrong")) }' "$tsv"
  }
  focused=$(first_of "$1" "newly focused")
  fresh=$(first_of "$1" "after start")
  printf '| %s | %s | %s | %d/%d | %d/%d | %s | %s | %s | %s | %s |\n' "$1" "$app_switch" "$paths" \
    "$words" "$count" "$sentences" "$count" "$panel" "$answer" "$painted" "${focused:--}" \
    "${fresh:--}"
}

used_words=()
# Quarn's first read of the session, in mousepad, so that the first tap in
# each application below meets a Quarn that has read before.
echo "warm-up: mousepad"
if app_open mousepad; then
  read -r x y _ _ word <<< "$(head -n 1 <<< "$app_words")"
  record_tap warm-up "first of the session" "$x" "$y" "$word" warm-up
fi
app_close

# The known words on the screen that Quarn has not looked up since it last
# forgot: a word asked again would be answered from its history, and never
# reach the service.
fresh_words() {
  local line word used
  while read -r line; do
    word=${line##* }
    for used in "${used_words[@]}"; do [ "$used" = "$word" ] && continue 2; done
    echo "$line"
  done <<< "$app_words"
}

restart_quarn() {
  quarn_stop
  forget_lookups
  used_words=()
  quarn_start
}

rows=()
IFS=, read -r -a app_list <<< "$apps"
for application in "${app_list[@]}"; do
  echo "$application:"
  if ! app_open "$application"; then
    rows+=("| $application | $app_switch | did not open | | | | | | | |")
    app_close
    continue
  fi
  mapfile -t words < <(fresh_words)
  # The first word for the first tap; the warm ones spread over the rest.
  read -r x y _ _ word <<< "${words[0]}"
  record_tap "$application" "newly focused" "$x" "$y" "$word" "$application-first"
  available=$((${#words[@]} - 1))
  for ((i = 0; i < taps && i < available; i++)); do
    read -r x y _ _ word <<< "${words[$((1 + i * available / taps))]}"
    record_tap "$application" warm "$x" "$y" "$word" "$application-$((i + 1))"
  done
  restart_quarn || exit 1
  read -r x y _ _ word <<< "${words[0]}"
  record_tap "$application" "after start" "$x" "$y" "$word" "$application-after-start"
  rows+=("$(summarise "$application")")
  app_close
done

{
  echo "Reading in real applications: $(date -u +%Y-%m-%dT%H:%MZ), $(nproc) cores," \
       "load $(cut -d' ' -f1-3 /proc/loadavg), accessibility switched on by: $accessibility_mode," \
       "Quarn's environment: ${quarn_environment[*]:-as is}"
  echo
  echo "| application | accessibility switched on by | path (warm taps) | word exact | sentence exact | tap → panel (median ms) | tap → answer (median ms) | tap → answer painted (median ms) | first tap, newly focused (panel / answer) | first tap after start (panel / answer) |"
  echo "|---|---|---|---|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
} | tee "$artifacts/table.md"
