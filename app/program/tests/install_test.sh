#!/usr/bin/env bash
# Quarn installed as a desktop program, from a finished build folder:
# - `cmake --install` into a temporary prefix puts the program, its menu entry
#   (also the quarn:// handler), the hicolor icons, the AppStream metadata
#   where desktops look, and the licences of its compiled-in data; the entry
#   and the metadata validate; the installed program starts on a
#   virtual display, checks itself (--smoke-test) and registers quarn:// with
#   the installed path; the uninstall target removes every installed file;
# - the Debian package holds the same files under /usr, names its run-time
#   dependencies, unpacks into a fresh root whose entry validates, and apt
#   finds everything it needs to install it here.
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
  # The terms of the data compiled into the program.
  for licence in alphabets words sn; do
    echo share/doc/quarn/$licence-licence.txt
  done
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

echo "== the installed program on a virtual display"
home=$work/home
mkdir -p "$home"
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

echo "== uninstall"
cp "$build/install_manifest.txt" "$work/manifest.txt"
cmake --build "$build" --target uninstall > /dev/null
# The desktop's shared caches (refreshed by the install) are not Quarn's
# files, but they no longer name it.
left=$(find "$prefix" -type f ! -name mimeinfo.cache ! -name icon-theme.cache | sort)
[ -z "$left" ] || fail "uninstall left files behind: $left"
if grep -rqs "$id" "$prefix/share/applications/mimeinfo.cache"; then
  fail "the desktop's list of link handlers still names Quarn after the uninstall"
fi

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
  depends=$(dpkg-deb -f "$deb" Depends)
  for needed in libwebkit2gtk-4.1-0 libgtk-3-0 libtesseract5 libsqlite3-0 xdg-utils tesseract-ocr-eng; do
    [[ ",$depends" == *", $needed"* || ",$depends" == *",$needed"* ]] ||
      fail "the package does not depend on $needed: $depends"
  done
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
