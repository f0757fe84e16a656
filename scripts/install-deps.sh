#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: when
# everything is present it prints nothing and touches nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev libasio-dev nlohmann-json3-dev
  libcurl4-openssl-dev libsqlite3-dev libicu-dev
  libcld2-dev libexttextcat-data
  libssl-dev libbrotli-dev libpng-dev libcpp-httplib-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  xvfb xauth dbus imagemagick
  # media platform (quarn-media): X11 capture, recognition, keyring,
  # spelling, speech, desktop integration, and what its real tests run
  zlib1g-dev libx11-dev libxext-dev libxrandr-dev libfreetype-dev libglib2.0-dev
  libtesseract-dev tesseract-ocr tesseract-ocr-eng tesseract-ocr-chi-sim tesseract-ocr-rus
  libsecret-1-dev gnome-keyring dbus
  libhunspell-dev hunspell-en-us
  libespeak-ng-dev espeak-ng libpcaudio-dev
  xvfb xdg-utils fonts-dejavu-core
  # the input platform on X11 and AT-SPI, and its desktop tests
  libxcb1-dev x11proto-dev libxcb-xinput-dev libxcb-xtest0-dev libxcb-randr0-dev
  libxcb-xfixes0-dev libxcb-keysyms1-dev libatspi2.0-dev libglib2.0-dev
  xvfb xdotool dbus-daemon dbus-bin at-spi2-core libgtk-3-dev fonts-dejavu-core
  # the end-to-end run: window pictures, the tray menu over D-Bus, the
  # database, the service's record
  x11-apps x11-utils libglib2.0-bin sqlite3 curl jq
  # the real applications of the reading benchmark and its desktop test,
  # and what taps them from outside (XTest)
  mousepad featherpad kwrite firefox-esr chromium sakura xterm atril gnome-text-editor
  libxtst-dev
  # installation and the Debian package: its dependencies, the checks of its
  # desktop entry and AppStream metadata, and the reference program that
  # start-up and memory are measured beside
  dpkg-dev desktop-file-utils appstream goldendict
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The pages' test tools: node, the headless shell of chromium and the locked npm packages.
bash "$(dirname "$0")/install-ui-deps.sh"
