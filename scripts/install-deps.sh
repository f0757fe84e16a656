#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: when
# everything is present it prints nothing and touches nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev libasio-dev nlohmann-json3-dev
  libcurl4-openssl-dev libsqlite3-dev libicu-dev
  libcld2-dev libexttextcat-data
  libssl-dev libbrotli-dev libpng-dev libcpp-httplib-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  xvfb xauth dbus imagemagick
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

# The pages' test tools: node, chromium and the locked npm packages.
bash "$(dirname "$0")/install-ui-deps.sh"
