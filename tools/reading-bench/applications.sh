# Real applications on the virtual desktop of desktop.sh, each opened on the
# known sentences (testdata/reading), sourced after it (bash):
#   app_open NAME     starts the application, places its window at 40,40
#                     and waits until its text is on the screen and it has
#                     finished starting (its processes idle); sets
#                     app_window, app_switch (how its accessibility was
#                     switched on) and app_words (the known words seen, one
#                     "X Y W H word" line each, X Y their centre)
#   app_close         ends it and waits until its window is gone
#   known_word W      word W as the known text writes it
#   known_sentence W  the sentence of the known text that holds word W
#   tap_word X Y [P]  taps over X,Y and reads what Quarn did (see there)
# Names: mousepad featherpad kwrite firefox chromium sakura xterm atril
# gnome-text-editor, and writer (LibreOffice Writer, which
# scripts/install-deps.sh leaves out for its size: apt-get install
# libreoffice-writer libreoffice-gtk3). The caller sets `probe`
# (quarn-tap-probe) and `texts` (the testdata/reading folder).

app_pid="" app_window="" app_title="" app_switch="" app_words=""

app_x=40 app_y=40 app_width=900 app_height=560

# The known text's words that occur once in it (so that their sentence is
# known), lower case, without punctuation.
unique_known_words() {
  tr -s ' \n' '\n\n' < "$texts/known.txt" | tr -d '.,' | tr '[:upper:]' '[:lower:]' |
    sort | uniq -u
}

known_word() { grep -oiw -m 1 -- "$1" "$texts/known.txt" | head -n 1; }

known_sentence() {  # <word>: its sentence, as the text has it
  sed 's/\. /.\n/g' "$texts/known.txt" | grep -iw -m 1 -- "$1"
}

# The visible window whose title matches, the widest when several do.
visible_window() {
  local id best="" best_width=0 width
  for id in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    width=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | sed -n 's/^WIDTH=//p')
    [ "${width:-0}" -gt "$best_width" ] && best=$id best_width=$width
  done
  echo "$best"
}

# A browser profile that never reaches the network and shows no first-run pages.
firefox_profile() {
  local profile=$home/firefox-profile
  rm -rf "$profile"
  mkdir -p "$profile"
  cat > "$profile/user.js" <<'PREFS'
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.startup.page", 0);
user_pref("startup.homepage_welcome_url", "");
user_pref("startup.homepage_welcome_url.additional", "");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.policy.firstRunURL", "");
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.auto", false);
user_pref("app.normandy.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("extensions.getAddons.cache.enabled", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("browser.safebrowsing.downloads.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("network.prefetch-next", false);
user_pref("network.dns.disablePrefetch", true);
user_pref("browser.region.update.enabled", false);
user_pref("browser.newtabpage.enabled", false);
user_pref("services.settings.server", "http://127.0.0.1:9/");
user_pref("media.gmp-manager.url", "http://127.0.0.1:9/");
user_pref("extensions.pocket.enabled", false);
user_pref("identity.fxaccounts.enabled", false);
user_pref("messaging-system.rsexperimentloader.enabled", false);
PREFS
  echo "$profile"
}

chromium_offline_flags=(--no-first-run --no-default-browser-check --disable-background-networking
                        --disable-component-update --disable-sync --no-sandbox
                        --password-store=basic --disable-features=Translate,MediaRouter)

# The known page as a PDF, printed once by headless Chromium.
known_pdf() {
  local pdf=$home/known.pdf
  if [ ! -s "$pdf" ]; then
    chromium --headless "${chromium_offline_flags[@]}" --user-data-dir="$home/chromium-print" \
      --no-pdf-header-footer --print-to-pdf="$pdf" "file://$texts/known.html" \
      > "$home/chromium-print.out" 2>&1
  fi
  echo "$pdf"
}

# How a Qt 5 application's accessibility is switched on: it finds the bus
# through the root window's AT_SPI_BUS in the flags mode.
qt5_switch() {
  [ "$accessibility_mode" = flags ] && app_switch="AT_SPI_BUS on the root window"
  [ "$accessibility_mode" = desktop ] && app_switch="desktop setting"
  return 0
}

# Starts the application in the background; sets app_pid, app_title and app_switch.
app_launch() {
  local gtk3=(env GTK_MODULES=gail:atk-bridge NO_AT_BRIDGE= GSETTINGS_BACKEND=memory GDK_BACKEND=x11)
  local copy=$home/texts
  mkdir -p "$copy"
  cp "$texts/known.txt" "$texts/notes.txt" "$texts/known.html" "$copy/"
  app_switch="-"
  case $1 in
    mousepad)
      # Two documents, so that the window shows its tabs; the known one in front.
      "${gtk3[@]}" mousepad "$copy/notes.txt" "$copy/known.txt" &
      app_title='known.txt - Mousepad$' ;;
    featherpad)
      featherpad "$copy/known.txt" &
      app_title='/known.txt$'
      qt5_switch ;;
    writer)
      "${gtk3[@]}" SAL_USE_VCLPLUGIN=gtk3 soffice --norestore --nologo --nofirststartwizard \
        -env:UserInstallation=file://$home/lo-profile --writer "$copy/known.txt" &
      app_title='^known.txt - LibreOffice Writer$' ;;
    kwrite)
      kwrite "$copy/known.txt" &
      # Of its title ("known.txt — KWrite") only the start is matched by xdotool.
      app_title='^known.txt'
      qt5_switch ;;
    firefox)
      local switch=()
      if [ "$accessibility_mode" = flags ]; then
        switch=(GNOME_ACCESSIBILITY=1) app_switch="GNOME_ACCESSIBILITY=1"
      fi
      [ "$accessibility_mode" = desktop ] && app_switch="desktop setting"
      env "${switch[@]}" firefox-esr --new-instance --profile "$(firefox_profile)" \
        "file://$copy/known.html" &
      app_title='^Known sentences — Mozilla Firefox$' ;;
    chromium)
      local switch=() flag=()
      if [ "$accessibility_mode" = flags ]; then
        switch=(ACCESSIBILITY_ENABLED=1) flag=(--force-renderer-accessibility)
        app_switch="ACCESSIBILITY_ENABLED=1 --force-renderer-accessibility"
      fi
      [ "$accessibility_mode" = desktop ] && app_switch="desktop setting"
      rm -rf "$home/chromium-profile"
      env "${switch[@]}" chromium "${chromium_offline_flags[@]}" "${flag[@]}" \
        --user-data-dir="$home/chromium-profile" --window-position=$app_x,$app_y \
        --window-size=$app_width,$app_height "file://$copy/known.html" &
      app_title='^Known sentences - Chromium$' ;;
    sakura)
      "${gtk3[@]}" sakura -t "Known sentences" -f "DejaVu Sans Mono 13" \
        -x "sh -c 'cat $copy/known.txt; stty -echo; exec sleep 100000'" &
      app_title='^Known sentences$' ;;
    xterm)
      xterm -T "Known sentences" -fa "DejaVu Sans Mono" -fs 13 -geometry 80x20+$app_x+$app_y \
        -e sh -c "cat $copy/known.txt; stty -echo; exec sleep 100000" &
      app_title='^Known sentences$' ;;
    atril)
      local pdf
      pdf=$(known_pdf)
      "${gtk3[@]}" atril "$pdf" &
      app_title='^known.pdf — Known sentences$' ;;
    gnome-text-editor)
      env GSETTINGS_BACKEND=memory GDK_BACKEND=x11 gnome-text-editor --standalone \
        "$copy/known.txt" &
      app_title='^known.txt .* - Text Editor$' ;;
    *) echo "unknown application $1"; return 1 ;;
  esac
  app_pid=$!
}

# The known words recognised once in the application's window (a word also
# in a menu or a tool bar would be ambiguous), of four letters at least,
# "X Y W H word" with X Y the word's centre, read from top to bottom.
seen_known_words() {
  local unique
  unique=$(unique_known_words)
  "$probe" words "$app_window" 2>/dev/null | awk -v unique="$unique" '
    BEGIN { n = split(unique, list, "\n"); for (i = 1; i <= n; i++) known[list[i]] = 1 }
    {
      word = tolower($6); gsub(/[.,]/, "", word)
      seen[word]++
      if ($5 >= 70 && (word in known) && length(word) >= 4 && !(word in line)) {
        line[word] = sprintf("%d %d %d %d %s", $1 + $3 / 2, $2 + $4 / 2, $3, $4, word)
        order[++count] = word
      }
    }
    END { for (i = 1; i <= count; i++) if (seen[order[i]] == 1) print line[order[i]] }'
}

app_window_shown() {
  app_window=$(visible_window "$app_title")
  [ -n "$app_window" ]
}
app_placed() {
  eval "$(xdotool getwindowgeometry --shell "$app_window" 2>/dev/null)"
  [ "${X:-}" = "$app_x" ] && [ "${Y:-}" = "$app_y" ]
}
# Most of the known words are on the screen (the page has loaded and drawn).
app_text_shown() {
  app_words=$(seen_known_words)
  [ "$(grep -c . <<< "$app_words")" -ge 20 ]
}

app_open() {  # <name>
  app_launch "$1" > "$home/$1.out" 2>&1 || return 1
  poll 90000 app_window_shown || { echo "$1 showed no window titled $app_title"; return 1; }
  # Without a window manager nothing places windows: the application's own
  # place and size are replaced by the same ones for every application.
  xdotool windowmove "$app_window" $app_x $app_y windowsize "$app_window" $app_width $app_height
  poll 10000 app_placed || { echo "$1's window did not move to $app_x,$app_y"; return 1; }
  poll 60000 app_text_shown || { echo "$1 does not show the known text"; return 1; }
  # Some go on working after their text is shown (gnome-text-editor keeps a
  # core busy for seconds), and answer nothing meanwhile: a tap then would
  # time the application's start, not Quarn's read. One that never settles
  # is read all the same.
  poll 20000 app_settled || echo "$1 was still busy 20 s after showing its text"
  # Some lay their text out anew once idle (LibreOffice moved its page as
  # its side bar came, after the words had been found): the words' places
  # are read again until two readings agree.
  poll 20000 app_words_steady || echo "$1 was still moving its text 20 s after it settled"
}

app_words_steady() {
  local before=$app_words
  app_text_shown && [ "$app_words" = "$before" ]
}

# The CPU time, in clock ticks, of the application's processes (the one
# started and its descendants).
app_cpu_ticks() {
  local pids=("$app_pid") next=("$app_pid") children pid total=0
  while [ ${#next[@]} -gt 0 ]; do
    children=($(pgrep -d ' ' -P "$(IFS=,; echo "${next[*]}")" 2>/dev/null))
    pids+=(${children[@]+"${children[@]}"})
    next=(${children[@]+"${children[@]}"})
  done
  for pid in "${pids[@]}"; do
    # utime and stime, counted after the command's closing parenthesis.
    total=$((total + $(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null |
                         awk '{ ticks = $12 + $13 } END { print ticks + 0 }')))
  done
  echo "$total"
}
# The application used under a quarter of a core over the last 300 ms (a
# browser's processes keep some timers running at rest; one starting up
# takes a whole core).
app_settled() {
  local before after ticks_per_second
  ticks_per_second=$(getconf CLK_TCK)
  before=$(app_cpu_ticks)
  sleep 0.3
  after=$(app_cpu_ticks)
  [ $(((after - before) * 1000 / ticks_per_second)) -lt 75 ]
}

app_gone() { ! kill -0 "$app_pid" 2>/dev/null && [ -z "$(visible_window "$app_title")" ]; }
app_close() {
  [ -n "$app_pid" ] || return 0
  kill "$app_pid" 2>/dev/null
  poll 20000 app_gone || kill -9 "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null
  poll 10000 app_gone || echo "the window titled $app_title stayed after its application ended"
  app_pid=""
}

# Taps the right Ctrl key over X,Y and follows what Quarn did. Sets
#   tap_window   panel, toast or none (nothing was mapped in tap_timeout_ms,
#                120 s: reads are slow on a busy machine, and their times
#                are what is reported)
#   tap_mapped   tap to the panel mapped, ms ("-" when none)
#   tap_answer   tap to the panel's first picture showing the answer, ms
#   tap_painted  tap to the panel's first picture painting the answer at
#                all, however faint (it fades in), ms
#   tap_sent_word, tap_sent_sentence   the word lookup the service received
#   tap_trace    Quarn's log line ending the read, tap_path its path
# and closes what opened. PICTURES, when given, is the prefix of the panel's
# and the screen's pictures.
tap_word() {  # <x> <y> [<pictures>]
  local lookups_before reads_before line
  lookups_before=$(word_lookup_count)
  reads_before=$(read_count)
  line=$("$probe" tap "$1" "$2" --timeout-ms "${tap_timeout_ms:-120000}" ${3:+--pictures "$3"})
  tap_follow "$line" "$lookups_before" "$reads_before"
}

# The tap_… results of a tap whose probe printed LINE, the service's word
# lookups and Quarn's reads having been counted before it.
tap_follow() {  # <probe line> <lookups before> <reads before>
  local line=$1 lookups_before=$2 reads_before=$3
  tap_window=$(sed -n 's/.* window=\([a-z]*\).*/\1/p' <<< "$line")
  tap_mapped=$(sed -n 's/.* mapped_ms=\([0-9-]*\).*/\1/p' <<< "$line")
  tap_answer=$(sed -n 's/.* answer_ms=\([0-9-]*\).*/\1/p' <<< "$line")
  tap_painted=$(sed -n 's/.* painted_ms=\([0-9-]*\).*/\1/p' <<< "$line")
  tap_window=${tap_window:-none} tap_mapped=${tap_mapped:--} tap_answer=${tap_answer:--}
  tap_painted=${tap_painted:--}
  looked_up() { [ "$(word_lookup_count)" -gt "$lookups_before" ]; }
  read_logged() { [ "$(read_count)" -gt "$reads_before" ]; }
  tap_sent_word="-" tap_sent_sentence="-" tap_path="none" tap_trace="-"
  # A read that outlasts the probe's wait (recognition on a busy machine
  # can) still ends before anything else happens.
  [ "$tap_window" = none ] && poll "${read_deadline_ms:-300000}" read_logged
  if [ "$tap_window" = panel ] && poll 10000 looked_up; then
    local lookup
    lookup=$(word_lookups | tail -n 1)
    tap_sent_word=$(jq -r .text <<< "$lookup")
    tap_sent_sentence=$(jq -r .context <<< "$lookup")
  fi
  if poll 3000 read_logged; then
    tap_trace=$(last_read | sed 's/.* INFO //')
    tap_path=$(read_path "$tap_trace")
  fi
  "$probe" close > /dev/null || echo "Quarn's panel stayed open after Escape"
}
