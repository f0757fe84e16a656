#!/usr/bin/env bash
# Quarn installed as a desktop program, from a finished build folder:
# - `cmake --install` into a temporary prefix puts the program, its menu entry
#   (also the quarn:// handler), the hicolor icons, the AppStream metadata
#   where desktops look, the copyright file with the terms of its compiled-in
#   data, the changelog and the manual page; the entry and the metadata
#   validate; the installed program answers --help and --version without a
#   display and refuses an unknown option; it starts on a virtual display,
#   checks itself (--smoke-test) and registers quarn:// with the installed
#   path; the uninstall target removes every installed file and the run-time
#   entries that name the removed program, and keeps those of another copy;
# - the Debian package holds the same files under /usr, names its run-time
#   dependencies, recommendations and suggestions, passes lintian, unpacks
#   into a fresh root whose entry validates, and apt finds everything it
#   needs to install it here.
#   install_test.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
id=app.quarn.Quarn

# The files an installation holds, relative to its prefix.
expected_files() {
  echo bin/quarn
  echo share/applications/$id.desktop
  echo share/metainfo/$id.metainfo.xml
  for size in 16 22 24 32 48 64 128 256 512; do
    echo share/icons/hicolor/${size}x${size}/apps/$id.png
  done
  # The terms of the program and of the data compiled into it, the
  # changelog and the manual page.
  echo share/doc/quarn/copyright
  echo share/doc/quarn/changelog.gz
  echo share/man/man1/quarn.1.gz
}

# validate_tree <prefix>: the entry and the metadata as desktops read them.
validate_tree() {
  local prefix=$1
  desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop entry invalid under $prefix"
  appstreamcli validate --no-net --explain "$prefix/share/metainfo/$id.metainfo.xml" \
    > "$work/appstream.txt" 2>&1 || { cat "$work/appstream.txt"; fail "AppStream metadata invalid under $prefix"; }
  grep -qx "MimeType=x-scheme-handler/quarn;" "$prefix/share/applications/$id.desktop" ||
    fail "the menu entry does not handle quarn:// links"
  for size in 16 48 256; do
    local picture=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
    [ "$(identify -format '%wx%h' "$picture" 2>/dev/null)" = "${size}x${size}" ] ||
      fail "the ${size}px icon is not a ${size}x${size} picture"
  done
}

echo "== the set-up's levels"
# Each level holds the one before it; running, installing and packaging
# (build and run) bring none of the test bench.
deps=$(dirname "$0")/../../../scripts/install-deps.sh
for level in build run test; do bash "$deps" --list "$level" | sort -u > "$work/level-$level.txt"; done
comm -23 "$work/level-build.txt" "$work/level-run.txt" | grep . && fail "the run level lacks build packages"
comm -23 "$work/level-run.txt" "$work/level-test.txt" | grep . && fail "the test level lacks run packages"
for bench in firefox-esr chromium kwrite goldendict libgtest-dev libbenchmark-dev clang-format xvfb lintian; do
  grep -qx "$bench" "$work/level-run.txt" && fail "running Quarn installs $bench, which only the tests use"
done

echo "== user install into a temporary prefix"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > "$work/install.txt"
while read -r file; do
  [ -f "$prefix/$file" ] || fail "install left out $file"
done < <(expected_files)
[ -x "$prefix/bin/quarn" ] || fail "the installed program is not executable"
validate_tree "$prefix"
grep -qx "Exec=$prefix/bin/quarn %u" "$prefix/share/applications/$id.desktop" ||
  fail "the menu entry does not start the installed program: $(grep ^Exec= "$prefix/share/applications/$id.desktop")"

echo "== the installed program's command line, without a display"
home=$work/home
mkdir -p "$home"
in_home() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME="$home" \
    XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" "$@"
}
# shows <file> <pattern>: the file has a line matching the pattern, or is
# empty when the pattern is.
shows() {
  if [ -z "$2" ]; then [ ! -s "$1" ]; else grep -Eq "$2" "$1"; fi
}
# command_answers <exit code> <stdout pattern> <stderr pattern> <argument>...
command_answers() {
  local code=$1 out_pattern=$2 err_pattern=$3 status=0
  shift 3
  in_home "$prefix/bin/quarn" "$@" > "$work/out.txt" 2> "$work/err.txt" || status=$?
  [ "$status" -eq "$code" ] || fail "quarn $* exited $status, not $code: $(cat "$work/err.txt")"
  shows "$work/out.txt" "$out_pattern" || fail "quarn $* printed: $(cat "$work/out.txt")"
  shows "$work/err.txt" "$err_pattern" || fail "quarn $* said on stderr: $(cat "$work/err.txt")"
}
command_answers 0 '^Quarn 0\.1\.0$' '' --version
command_answers 0 '^  --smoke-test ' '' --help
command_answers 2 '' "^quarn: unknown option '--bogus'$" --bogus
command_answers 2 '' "unknown option '-x'" quarn://auth?grant=abc -x
[ -z "$(ls -A "$home")" ] || fail "answering the command line wrote into the home folder: $(ls -A "$home")"
# The pages name the platform in this desktop's words, never in Windows'.
grep -qa "Start when you log in" "$prefix/bin/quarn" || fail "the program lacks the Linux desktop's words"
if grep -qa "Start with Windows" "$prefix/bin/quarn"; then fail "the program carries the Windows words"; fi
# The manual page reads without a warning of the formatter.
man_warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l \
  "$prefix/share/man/man1/quarn.1.gz" 2>&1 >/dev/null || echo "man failed")
[ -z "$man_warnings" ] || fail "the manual page has warnings: $man_warnings"

echo "== the installed program on a virtual display"
run_installed() {
  HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config NO_AT_BRIDGE=1 \
    xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$prefix/bin/quarn" --smoke-test
}
if run_installed > "$work/smoke.txt" 2>&1; then
  tail -n 1 "$home/.local/share/$id/logs/smoke.log" | grep -q '^PASS in [0-9]* ms$' ||
    fail "the installed program's self-check has no PASS line"
else
  cat "$home/.local/share/$id/logs/smoke.log" 2>/dev/null || cat "$work/smoke.txt"
  fail "the installed program's self-check failed"
fi
# quarn:// links reach the program that registered them: the installed one.
scheme_entry=$home/.local/share/applications/quarn.desktop
grep -qx "Exec=$prefix/bin/quarn %u" "$scheme_entry" 2>/dev/null ||
  fail "the quarn:// entry written at run time does not name the installed program"
# With launch at login on, an entry another copy (a build folder's) wrote is
# pointed at the installed program at its next start.
autostart_entry=$home/.config/autostart/quarn.desktop
mkdir -p "$(dirname "$autostart_entry")"
printf '[Desktop Entry]\nType=Application\nName=Quarn\nExec=/elsewhere/quarn --autostart\n' \
  > "$autostart_entry"
sqlite3 "$home/.local/share/$id/quarn.db" "UPDATE settings SET value = 'true' WHERE key = 'launchAtLogin'"
run_installed > "$work/smoke.txt" 2>&1 || fail "the installed program's second self-check failed"
grep -qx "Exec=$prefix/bin/quarn --autostart" "$autostart_entry" ||
  fail "the launch-at-login entry does not name the installed program: $(grep ^Exec= "$autostart_entry")"

grep -qx "x-scheme-handler/quarn=quarn.desktop;\?" "$home/.config/mimeapps.list" 2>/dev/null ||
  fail "the installed program is not the chosen quarn:// handler: $(cat "$home/.config/mimeapps.list")"

echo "== uninstall"
cp "$build/install_manifest.txt" "$work/manifest.txt"
# The run-time entries as the user's desktop holds them: the quarn://
# handler names the installed program; launch at login, written again by
# another copy (a build folder's) after the installed one's last start.
printf '[Desktop Entry]\nType=Application\nName=Quarn\nExec=/elsewhere/quarn --autostart\n' \
  > "$autostart_entry"
update-desktop-database "$home/.local/share/applications"
grep -qs "quarn.desktop" "$home/.local/share/applications/mimeinfo.cache" ||
  fail "the user's list of link handlers did not name Quarn before the uninstall"
HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config \
  cmake --build "$build" --target uninstall > "$work/uninstall.txt"
# The desktop's shared caches (refreshed by the install) are not Quarn's
# files, but they no longer name it.
left=$(find "$prefix" -type f ! -name mimeinfo.cache ! -name icon-theme.cache | sort)
[ -z "$left" ] || fail "uninstall left files behind: $left"
if grep -rqs "$id" "$prefix/share/applications/mimeinfo.cache"; then
  fail "the desktop's list of link handlers still names Quarn after the uninstall"
fi
# The entries naming the removed program go, and nothing names it as the
# quarn:// handler any more; another copy's entry stays.
[ ! -e "$scheme_entry" ] || fail "uninstall left the quarn:// entry naming the removed program"
if grep -qs "quarn" "$home/.config/mimeapps.list"; then
  fail "mimeapps.list still makes Quarn the quarn:// handler: $(cat "$home/.config/mimeapps.list")"
fi
if grep -qs "quarn" "$home/.local/share/applications/mimeinfo.cache"; then
  fail "the user's list of link handlers still names Quarn after the uninstall"
fi
grep -qx "Exec=/elsewhere/quarn --autostart" "$autostart_entry" 2>/dev/null ||
  fail "uninstall removed the launch-at-login entry of another copy"
# With the roles swapped, the launch-at-login entry naming the removed
# program goes and the quarn:// entry of another copy stays.
cmake --install "$build" --prefix "$prefix" > /dev/null
printf '[Desktop Entry]\nType=Application\nName=Quarn\nExec="%s" --autostart\n' \
  "$prefix/bin/quarn" > "$autostart_entry"
printf '[Desktop Entry]\nType=Application\nName=Quarn\nExec=/elsewhere/quarn %%u\nMimeType=x-scheme-handler/quarn;\n' \
  > "$scheme_entry"
HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config \
  cmake --build "$build" --target uninstall > /dev/null
[ ! -e "$autostart_entry" ] || fail "uninstall left the launch-at-login entry naming the removed program"
grep -qx "Exec=/elsewhere/quarn %u" "$scheme_entry" 2>/dev/null ||
  fail "uninstall removed the quarn:// entry of another copy"

echo "== the Debian package"
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package" > "$work/cpack.txt" 2>&1) ||
  { cat "$work/cpack.txt"; fail "cpack failed"; }
deb=$(ls "$work"/package/quarn_*.deb 2>/dev/null | head -n 1 || true)
if [ -z "$deb" ]; then
  fail "no quarn_*.deb was built"
else
  dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./usr/||' > "$work/content.txt"
  while read -r file; do
    grep -qx "$file" "$work/content.txt" || fail "the package leaves out /usr/$file"
  done < <(expected_files)
  # names <field> <package>...: the control field lists each package.
  names() {
    local field=$1 value listed
    shift
    value=$(dpkg-deb -f "$deb" "$field")
    listed=$(tr ',|' '\n\n' <<< "$value" | sed -E 's/\(.*\)//; s/^[[:space:]]+//; s/[[:space:]]+$//')
    for needed in "$@"; do
      grep -qxF "$needed" <<< "$listed" || fail "the package's $field does not name $needed: $value"
    done
  }
  names Depends libwebkit2gtk-4.1-0 libgtk-3-0 libtesseract5 libsqlite3-0 xdg-utils \
    tesseract-ocr-eng espeak-ng-data libexttextcat-data
  # What the package needs and recommends beside the libraries it links (the
  # first of each choice), the set-up's run level installs for a program run
  # from the tree; the desktop portal is the desktop's own.
  for field in Depends Recommends; do
    dpkg-deb -f "$deb" "$field" | tr ',' '\n' | sed -E 's/\|.*//; s/\(.*\)//; s/[[:space:]]//g' |
      grep -Ev '^(lib.*[0-9]|zlib1g)$|^xdg-desktop-portal' | while read -r needed; do
        [ -z "$needed" ] || grep -qx "$needed" "$work/level-run.txt" ||
          echo "FAIL: the run level of the set-up does not install $needed ($field)"
      done
  done | tee "$work/level-check.txt"
  [ ! -s "$work/level-check.txt" ] || failures=$((failures + 1))
  # The faces of every script the pages show, emoji and Thai included.
  names Recommends at-spi2-core gnome-keyring fonts-inter fonts-jetbrains-mono fonts-noto-cjk \
    fonts-noto-color-emoji fonts-thai-tlwg
  # Text recognition and spelling for each reading language the settings
  # offer (the languages of the settings view; English is a dependency).
  declare -A language_packages=(
    [zh-Hans]="tesseract-ocr-chi-sim" [zh-Hant]="tesseract-ocr-chi-tra" [en]=""
    [ja]="tesseract-ocr-jpn" [ko]="tesseract-ocr-kor hunspell-ko"
    [es]="tesseract-ocr-spa hunspell-es" [fr]="tesseract-ocr-fra hunspell-fr"
    [de]="tesseract-ocr-deu hunspell-de-de" [pt]="tesseract-ocr-por hunspell-pt-pt hunspell-pt-br"
    [it]="tesseract-ocr-ita hunspell-it" [ru]="tesseract-ocr-rus hunspell-ru"
    [ar]="tesseract-ocr-ara hunspell-ar" [vi]="tesseract-ocr-vie hunspell-vi"
    [th]="tesseract-ocr-tha hunspell-th")
  offered=$(jq -r '.[0].answer.languages[].code' "$(dirname "$0")/../../../testdata/ipc/settings-view.json")
  [ -n "$offered" ] || fail "the settings view lists no languages"
  for language in $offered; do
    [ -n "${language_packages[$language]+set}" ] ||
      fail "the settings offer $language, which the package suggests nothing for"
    # shellcheck disable=SC2086
    [ -z "${language_packages[$language]}" ] || names Suggests ${language_packages[$language]}
  done
  # Lintian, as Debian checks a package: no error and no warning. (What it
  # only notes stays: the build's hardening flags and the compiler's
  # .comment section.)
  lintian --no-cfg --fail-on none --display-level '>=warning' "$deb" > "$work/lintian.txt" 2>&1 ||
    fail "lintian did not run: $(cat "$work/lintian.txt")"
  if grep -E '^[EW]: ' "$work/lintian.txt"; then fail "lintian finds faults in the package"; fi
  root=$work/root
  dpkg-deb -x "$deb" "$root"
  validate_tree "$root/usr"
  grep -qx "Exec=/usr/bin/quarn %u" "$root/usr/share/applications/$id.desktop" ||
    fail "the packaged menu entry does not start /usr/bin/quarn"
  apt-get install --simulate --no-install-recommends "$deb" > "$work/apt.txt" 2>&1 ||
    { cat "$work/apt.txt"; fail "apt cannot install the package here"; }
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "installation checks passed"
