#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: when
# everything is present it prints nothing and touches nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev libasio-dev nlohmann-json3-dev
  libcurl4-openssl-dev libsqlite3-dev libicu-dev
  libcld2-dev libexttextcat-dev
  libssl-dev libbrotli-dev libpng-dev libcpp-httplib-dev
  # the input platform on X11 and AT-SPI, and its desktop tests
  libxcb1-dev x11proto-dev libxcb-xinput-dev libxcb-xtest0-dev libxcb-randr0-dev
  libxcb-xfixes0-dev libxcb-keysyms1-dev libatspi2.0-dev libglib2.0-dev
  xvfb xdotool dbus-daemon dbus-bin at-spi2-core libgtk-3-dev fonts-dejavu-core
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
