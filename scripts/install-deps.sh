#!/usr/bin/env bash
# Installs everything the build and the test suites need on Debian 12.
# Idempotent and non-interactive: a second run changes nothing and asks nothing.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache git ca-certificates
  # desktop host
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev-bin libasound2-dev libsoxr-dev
  libspdlog-dev libfmt-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libsodium-dev
  libboost-dev zlib1g-dev
  # tests: unit, desktop end-to-end under a virtual display, browser end-to-end
  libgtest-dev libgmock-dev xvfb xauth dbus-x11 webkit2gtk-driver chromium
  # test fixtures and screenshots
  espeak-ng sox imagemagick procps
  # service tests: a throw-away PostgreSQL cluster, `openssl ts -verify`, node-gyp for better-sqlite3
  postgresql openssl python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "[install-deps] installing: ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node: Debian's when there is none at all, upgraded to 20 from npm when older.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "[install-deps] installing nodejs and npm"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
fi

node_major() { node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0; }
if [ "$(node_major)" -lt 20 ]; then
  echo "[install-deps] node $(node --version 2>/dev/null || echo none) is older than 20; installing node@20 from npm"
  $SUDO npm install -g node@20
  hash -r
fi
if [ "$(node_major)" -lt 20 ]; then
  echo "[install-deps] node 20 or newer is required, found $(node --version)" >&2
  exit 1
fi
echo "[install-deps] ok: node $(node --version), cmake $(cmake --version | head -1 | awk '{print $3}')"
