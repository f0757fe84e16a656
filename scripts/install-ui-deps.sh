#!/usr/bin/env bash
# Installs what the page tests need: node with npm, Debian's chromium headless
# shell, the fonts the pages fall back to off Windows (Latin, monospace, CJK,
# Thai and colour emoji), and the locked npm packages of ui/ (playwright-core
# drives the browser, axe-core audits the pages' accessibility).
# Idempotent and quiet when everything is in place.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/apt.sh
. scripts/lib/apt.sh

packages=(chromium-headless-shell fonts-inter fonts-jetbrains-mono fonts-noto-cjk fonts-thai-tlwg
          fonts-noto-color-emoji)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

apt_install_missing "${packages[@]}"

# npm ci only when the lock file changed since the last install.
stamp=ui/node_modules/.quarn-lock-sha256
wanted=$(sha256sum ui/package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted" ]; then
  echo "installing the npm packages of ui/"
  (cd ui && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  echo "$wanted" > "$stamp"
fi
