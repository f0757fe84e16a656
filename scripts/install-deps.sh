#!/usr/bin/env bash
# Installs the Debian packages Quarn needs, in three levels, each with the
# ones before it:
#   build  what compiling the program and making its package need
#   run    what the program needs at run time (the package's dependencies
#          and recommendations)
#   test   everything: the tests, the benchmarks and the pages' test tools
#          (the default, which a fresh CI machine runs)
# Idempotent: when everything is present it prints nothing and touches nothing.
# With --list it prints the level's packages, one a line, and installs nothing.
#   install-deps.sh [--list] [build|run|test]
set -euo pipefail
here=$(dirname "$0")
# shellcheck source=lib/apt.sh
. "$here/lib/apt.sh"

list_only=false
if [ "${1:-}" = --list ]; then
  list_only=true
  shift
fi
level=${1:-test}
case $level in
  build | run | test) ;;
  *)
    echo "usage: $0 [--list] [build|run|test] (unknown level: $level)" >&2
    exit 2
    ;;
esac

build_packages=(
  build-essential cmake ninja-build pkg-config lld
  libfmt-dev libasio-dev nlohmann-json3-dev libcpp-httplib-dev
  libcurl4-openssl-dev libsqlite3-dev libicu-dev libssl-dev libbrotli-dev libpng-dev zlib1g-dev
  # the language identifier
  libcld2-dev
  # the window shell: GTK 3, WebKitGTK, the tray
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libglib2.0-dev
  # the media platform: X11 capture, recognition, keyring, spelling, speech
  libx11-dev libxext-dev libxrandr-dev libfreetype-dev
  libtesseract-dev libsecret-1-dev libhunspell-dev libespeak-ng-dev libpcaudio-dev
  # the input platform on X11 and AT-SPI
  libxcb1-dev x11proto-dev libxcb-xinput-dev libxcb-xtest0-dev libxcb-randr0-dev
  libxcb-xfixes0-dev libxcb-keysyms1-dev libatspi2.0-dev
  # the Debian package: the libraries' package names (dpkg-shlibdeps)
  dpkg-dev file
)

# What the package depends on and recommends, so that a program run from the
# tree behaves as the installed one; installing refreshes the desktop's
# caches with desktop-file-utils.
run_packages=(
  xdg-utils desktop-file-utils dbus at-spi2-core gnome-keyring
  tesseract-ocr tesseract-ocr-eng hunspell-en-us espeak-ng-data libexttextcat-data
  fonts-dejavu-core fonts-inter fonts-jetbrains-mono fonts-noto-cjk fonts-noto-color-emoji
  fonts-thai-tlwg
)

test_packages=(
  clang-format libgtest-dev libgmock-dev libbenchmark-dev
  # virtual displays and sessions, pictures of them, synthetic input
  xvfb xauth dbus-daemon dbus-bin imagemagick xdotool libxtst-dev x11-apps x11-utils
  # the other recognition languages and the speech engine the tests use
  tesseract-ocr-chi-sim tesseract-ocr-rus espeak-ng
  # the end-to-end run: the tray menu over D-Bus, the database, the
  # service's record
  libglib2.0-bin sqlite3 curl jq
  # the real applications of the reading benchmark and its desktop test
  mousepad featherpad kwrite firefox-esr chromium sakura xterm atril gnome-text-editor
  # the overlay and the toast with and without a compositor
  openbox xcompmgr
  # the installation test: the checks of the desktop entry, the AppStream
  # metadata, the manual page and the package; the reference program that
  # start-up and memory are measured beside
  appstream man-db lintian goldendict
)

packages=("${build_packages[@]}")
[ "$level" = build ] || packages+=("${run_packages[@]}")
[ "$level" = test ] && packages+=("${test_packages[@]}")
if $list_only; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi
apt_install_missing "${packages[@]}"

# The pages' test tools: node, the headless shell of chromium and the locked npm packages.
if [ "$level" = test ]; then bash "$here/install-ui-deps.sh"; fi
