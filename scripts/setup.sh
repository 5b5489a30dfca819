#!/usr/bin/env bash
# Installs what the build, the program and the tests need on Debian 12, then the npm browser libraries.
# Safe to run again: apt-get is skipped when every package is already present.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git ca-certificates
  libboost-dev libboost-filesystem-dev
  nlohmann-json3-dev libsqlite3-dev libsqlitecpp-dev sqlite3
  libyaml-cpp-dev libmd4c-dev libmd4c-html0-dev
  libstb-dev libvips-dev libbrotli-dev zlib1g-dev libssl-dev
  libspdlog-dev libfmt-dev libpugixml-dev libgtest-dev
  libcurl4-openssl-dev libqpdf-dev libqrencode-dev openssl libxmlsec1-dev
  libxml2-dev libxml2-utils python3-aiosmtpd libzip-dev
  chromium xvfb xauth poppler-utils zbar-tools
  curl ccache
  clang libclang-rt-14-dev clang-format
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node.js and npm run the browser journeys and fetch the browser libraries. Machines that already have
# them (from any source) keep theirs: Debian's npm conflicts with a separately installed one.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "setup: installing Node.js and npm"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends nodejs npm
fi

# The browser libraries the pages load, pinned by package-lock.json.
if [ ! -f node_modules/.package-lock.json ] || ! cmp -s package-lock.json node_modules/.quorvex-lock; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.quorvex-lock
fi
