#!/usr/bin/env bash
# Installs every Debian and npm package the build and the tests need.
# Idempotent: packages already present are skipped, and `apt-get update`
# runs at most once, only when something is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

debs=(
  build-essential cmake pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver libnotify-dev
  libsqlite3-dev nlohmann-json3-dev libcpp-httplib-dev libcurl4-openssl-dev
  libsodium-dev libbrotli-dev libgtest-dev libgmock-dev libssl-dev
  minisign openssl sqlite3 xvfb xauth x11-utils xdotool imagemagick poppler-utils trayer
  chromium fonts-dejavu-core clang libclang-rt-14-dev iproute2
  nodejs npm
)

missing=()
for p in "${debs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# node/npm may come from outside Debian on some machines; a working node is enough.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -f package.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
fi

# The pages' fonts, PDF maker, map library and push SDK are copied from those npm packages into
# PELLOR_PRO/vendor/ (the build embeds them); again whenever a copy is missing
# or the packages changed.
if [ -d node_modules ]; then
  for f in PELLOR_PRO/vendor/phosphor/phosphor.css PELLOR_PRO/vendor/google-sans-flex/google-sans-flex-latin-wght-normal.woff2 \
           PELLOR_PRO/vendor/html2pdf/html2pdf.bundle.min.js PELLOR_PRO/vendor/leaflet/leaflet.js \
           PELLOR_PRO/vendor/firebase/firebase-messaging-compat.js; do
    if [ ! -f "$f" ] || [ node_modules/.package-lock.json -nt "$f" ]; then
      bash tools/copy-vendor.sh
      break
    fi
  done
fi
