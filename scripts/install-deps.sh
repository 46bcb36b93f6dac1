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
  # desktop notifications: a private session bus and a notification server the test owns
  dbus-daemon python3-gi gir1.2-glib-2.0
  # fonts the web view falls back on, so emoji and non-Latin lyrics show glyphs, not boxes
  fonts-noto-color-emoji fonts-noto-core
  # test fixtures and screenshots
  espeak-ng sox imagemagick fonts-dejavu-core procps
  # dictation: the Silero model conversion, and a virtual microphone for end-to-end runs
  python3 pulseaudio pulseaudio-utils libasound2-plugins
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

# Native addons (better-sqlite3) are compiled by the node-gyp that npm brings.
# Debian's npm brings Debian's node-gyp, which links every addon against Debian's
# Node 18 library; loaded into Node 20 such an addon crashes on first use. npm 10
# brings the stock node-gyp and keeps Debian's global settings when it replaces
# itself.
npm_major() { npm --version 2>/dev/null | cut -d. -f1 || echo 0; }
if [ "$(npm_major)" -lt 10 ]; then
  echo "[install-deps] npm $(npm --version) is older than 10; installing npm@10 from npm so native packages build for node $(node --version)"
  $SUDO npm install -g npm@10
  hash -r
fi
if [ "$(npm_major)" -lt 10 ]; then
  echo "[install-deps] npm 10 or newer is required, found $(npm --version)" >&2
  exit 1
fi

# node-gyp must compile against headers matching the node in use, and must not
# fetch them: they are in node's own prefix, or in the node package npm installed.
headers_version() {
  awk '/#define NODE_(MAJOR|MINOR|PATCH)_VERSION /{printf "%s%s", sep, $3; sep="."}' "$1/include/node/node_version.h" 2>/dev/null
}
node_version="$(node -p 'process.versions.node')"
nodedir="$(npm config get nodedir 2>/dev/null || true)"
if [ "$(headers_version "$nodedir")" != "$node_version" ]; then
  candidates=("$(dirname "$(dirname "$(node -p 'process.execPath')")")")
  for d in "$(npm root -g)"/node/node_modules/node-*; do candidates+=("$d"); done
  nodedir=""
  for d in "${candidates[@]}"; do
    if [ "$(headers_version "$d")" = "$node_version" ]; then nodedir="$d"; break; fi
  done
  if [ -z "$nodedir" ]; then
    echo "[install-deps] no C/C++ headers for node $node_version found next to it; native npm packages cannot be built" >&2
    exit 1
  fi
  echo "[install-deps] building native npm packages against the headers in $nodedir"
  # npm refuses `npm config set` for keys it does not know, so edit the file.
  globalrc="$(npm config get globalconfig)"
  $SUDO touch "$globalrc"
  $SUDO sed -i '/^nodedir *=/d' "$globalrc"
  echo "nodedir=$nodedir" | $SUDO tee -a "$globalrc" >/dev/null
  if [ "$(npm config get nodedir)" != "$nodedir" ]; then
    echo "[install-deps] npm's nodedir is still $(npm config get nodedir) (set in a user .npmrc?); set it to $nodedir" >&2
    exit 1
  fi
fi
echo "[install-deps] ok: node $(node --version), cmake $(cmake --version | head -1 | awk '{print $3}')"
