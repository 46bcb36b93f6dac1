#!/usr/bin/env bash
# Builds songloft-zez_{version}_{arch}.deb from the release binary, the built
# service and its Node runtime, then checks it (lintian, appstreamcli,
# desktop-file-validate), installs it into a scratch folder with dpkg to time
# that, and prints size and time. Called by `make package` after `make release`
# and the service's npm install.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
OUT="${1:-$ROOT/build/package}"

bash packaging/ensure-tools.sh

BINARY="$ROOT/build/release/songloft-zez"
SILERO="$ROOT/build/release/models/ggml-silero-v5.1.2.bin"
for f in "$BINARY" "$SILERO" service/node_modules/.installed service/words/node_modules/.installed \
  service/words/build/lexicon.txt service/words/build/wordnet-index.txt service/words/build/reverse-index.txt \
  service/dist/main.mjs service/words/dist/thread.mjs; do
  [ -e "$f" ] || { echo "[package] missing $f (run make release npm)" >&2; exit 1; }
done
VERSION="$("$BINARY" --version | awk '{print $NF}')"
ARCH="$(dpkg --print-architecture)"
APP_ID=app.songloft.zez
PKG=songloft-zez
DATE="$(date -u +%Y-%m-%d)"

# The service's native modules were built for the Node that runs the build;
# it goes into the package with them, since Debian 12's own Node is older.
NODE_BIN="$(node -p process.execPath)"
NODE_MAJOR="$(node -p 'process.versions.node.split(".")[0]')"
[ "$NODE_MAJOR" -ge 20 ] || { echo "[package] node $NODE_MAJOR is too old for the service" >&2; exit 1; }
NODE_LICENSE=""
for candidate in "$(dirname "$(dirname "$NODE_BIN")")/share/doc/nodejs/LICENSE" /usr/share/doc/nodejs/LICENSE \
  "$(dirname "$(dirname "$NODE_BIN")")/LICENSE"; do
  if [ -f "$candidate" ]; then NODE_LICENSE="$candidate"; break; fi
done

STAGE="$OUT/root"
rm -rf "$OUT"
mkdir -p "$STAGE/DEBIAN"
LIB="$STAGE/usr/lib/$PKG"
SHARE="$STAGE/usr/share"
DOC="$SHARE/doc/$PKG"
install -d "$LIB/models" "$STAGE/usr/bin" "$SHARE/applications" "$SHARE/metainfo" "$SHARE/mime/packages" \
  "$SHARE/man/man1" "$DOC" "$STAGE/usr/lib/systemd/user/default.target.wants" "$SHARE/icons/hicolor/scalable/apps"

# The program; /usr/bin holds a link so the models folder stays beside the real file.
install -m 755 "$BINARY" "$LIB/$PKG"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$LIB/$PKG"
install -m 644 "$SILERO" "$LIB/models/"
ln -s "../lib/$PKG/$PKG" "$STAGE/usr/bin/$PKG"

# The service compiled (service/scripts/build-service.mjs) with production
# packages only, and its runtime. The word thread's bundle sits in the engine's
# folder, where it finds the word data packages and the index.
SVC="$LIB/service"
mkdir -p "$SVC/dist" "$SVC/words/dist"
cp -a service/package.json service/package-lock.json service/node_modules "$SVC/"
cp -a service/dist/main.mjs "$SVC/dist/"
# The word index made at build time ships beside the engine; without it every
# start of the installed service would rebuild it in memory.
cp -a service/words/package.json service/words/package-lock.json service/words/node_modules \
  service/words/build service/words/NOTICES.md "$SVC/words/"
cp -a service/words/dist/thread.mjs "$SVC/words/dist/"
(cd "$SVC" && npm prune --omit=dev --ignore-scripts --no-audit --no-fund --loglevel=error)
(cd "$SVC/words" && npm prune --omit=dev --ignore-scripts --no-audit --no-fund --loglevel=error)
rm -f "$SVC/package-lock.json" "$SVC/words/package-lock.json"
# Pruning leaves the scope folders of what it removed (the compiler's @esbuild).
find "$SVC/node_modules" "$SVC/words/node_modules" -type d -empty -delete
find "$SVC" -name .installed -delete
# Build leftovers of the native module: only the loadable addon is needed.
BSQ="$SVC/node_modules/better-sqlite3"
if [ -d "$BSQ/build" ]; then
  keep="$(mktemp -d)"
  cp "$BSQ/build/Release/better_sqlite3.node" "$keep/"
  rm -rf "$BSQ/build" "$BSQ/deps" "$BSQ/src"
  install -D -m 644 "$keep/better_sqlite3.node" "$BSQ/build/Release/better_sqlite3.node"
  rm -rf "$keep"
fi
find "$SVC" -name '*.node' -exec strip --strip-unneeded {} +
# The compiler is a peer of the RPC library for its types only; the service is
# compiled, so no TypeScript runs here.
rm -rf "$SVC/node_modules/typescript" "$SVC/node_modules/@typescript" "$SVC/node_modules/.bin"
# Packaging leftovers of npm authors go. Nothing in node_modules is run as a
# command (the unit starts the shipped node on the service), so module files
# lose their command bits and their `#!` lines, which would send anyone who
# ran them to Debian 12's older node; the blank line keeps line numbers.
find "$SVC" \( -name '.eslintrc*' -o -name '.npmignore' -o -name '.travis.yml' -o -name '.editorconfig' \) -type f -delete
while IFS= read -r -d '' file; do
  if head -c4 "$file" | grep -q ELF; then continue; fi
  chmod 644 "$file"
  if head -1 "$file" | grep -q '^#!'; then sed -i '1s/^#!.*$//' "$file"; fi
done < <(find "$SVC" -type f \( -perm /111 -o -name '*.js' -o -name '*.mjs' -o -name '*.cjs' \) -print0)
# npm may link identical files; the package holds them apart.
while IFS= read -r -d '' file; do
  cp -p "$file" "$file.unlinked" && mv -f "$file.unlinked" "$file"
done < <(find "$SVC" -type f -links +1 -print0)
install -m 755 "$NODE_BIN" "$LIB/node"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$LIB/node"

# Desktop integration.
install -m 644 "packaging/$APP_ID.desktop" "$SHARE/applications/"
sed -e "s/@VERSION@/$VERSION/" -e "s/@DATE@/$DATE/" "packaging/$APP_ID.metainfo.xml" >"$SHARE/metainfo/$APP_ID.metainfo.xml"
install -m 644 "packaging/$APP_ID.mime.xml" "$SHARE/mime/packages/$APP_ID.xml"
install -m 644 "packaging/$APP_ID.svg" "$SHARE/icons/hicolor/scalable/apps/"
for size in 16 22 24 32 48 64 128 256 512; do
  install -d "$SHARE/icons/hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" "packaging/$APP_ID.svg" -o "$SHARE/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
done
sed -e "s/@VERSION@/$VERSION/" -e "s/@DATE@/$DATE/" packaging/$PKG.1 | gzip -9n >"$SHARE/man/man1/$PKG.1.gz"
install -m 644 "packaging/$PKG-service.service" "$STAGE/usr/lib/systemd/user/"
# Enabled for every user by shipping the link itself: no maintainer script,
# and removing the package removes it. `systemctl --user mask` opts out.
ln -s "../$PKG-service.service" "$STAGE/usr/lib/systemd/user/default.target.wants/$PKG-service.service"

# Documentation.
install -m 644 packaging/copyright "$DOC/copyright"
[ -n "$NODE_LICENSE" ] && install -m 644 "$NODE_LICENSE" "$DOC/node-LICENSE"
{
  echo "$PKG ($VERSION) stable; urgency=medium"
  echo
  echo "  * Release $VERSION of Songloft Zez."
  echo
  echo " -- Songloft Zez developers <packaging@songloft.invalid>  $(date -u -R)"
} | gzip -9n >"$DOC/changelog.gz"
install -d "$SHARE/lintian/overrides"
install -m 644 packaging/lintian-overrides "$SHARE/lintian/overrides/$PKG"

# Ownership is set by dpkg-deb; modes are made regular here, since npm
# packages arrive with whatever their authors had.
find "$STAGE" -type d -exec chmod 755 {} +
find "$STAGE" -type f -perm /111 -exec chmod 755 {} +
find "$STAGE" -type f ! -perm /111 -exec chmod 644 {} +

# Runtime dependencies from the binaries themselves.
SHL="$OUT/shlibs"
mkdir -p "$SHL/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$PKG" "$PKG" >"$SHL/debian/control"
mapfile -t elves < <(find "$LIB" -type f \( -name '*.node' -o -perm /111 \) -exec sh -c 'head -c4 "$1" | grep -q "ELF" && echo "$1"' _ {} \;)
shlibs="$(cd "$SHL" && dpkg-shlibdeps -O --warnings=1 "${elves[@]/#/-e}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
[ -n "$shlibs" ] || { echo "[package] dpkg-shlibdeps found no dependencies" >&2; exit 1; }

INSTALLED_KB="$(du -sk --exclude=DEBIAN "$STAGE" | cut -f1)"
cat >"$STAGE/DEBIAN/control" <<CONTROL
Package: $PKG
Version: $VERSION
Architecture: $ARCH
Maintainer: Songloft Zez developers <packaging@songloft.invalid>
Installed-Size: $INSTALLED_KB
Depends: $shlibs
Recommends: gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-pulseaudio | gstreamer1.0-alsa, xdg-desktop-portal-gtk, fonts-noto-color-emoji, fonts-noto-core, pkexec
Section: sound
Priority: optional
Description: songwriting assistant with rhymes, dictation and a metronome
 Songloft Zez keeps songs and projects, looks up rhymes and related words
 while you write, takes dictation and transcribes voice memos on your own
 computer, and keeps a version history with dated proofs of authorship.
 .
 The package includes the local service the app talks to, run for each user
 by the systemd user unit songloft-zez-service.service, with its data under
 the user's XDG data directory.
CONTROL
( cd "$STAGE" && find . -path ./DEBIAN -prune -o -type f -print0 | sort -z | xargs -0 md5sum | sed 's| \./| |' >DEBIAN/md5sums )
chmod 644 "$STAGE/DEBIAN/control" "$STAGE/DEBIAN/md5sums"

DEB="$OUT/${PKG}_${VERSION}_${ARCH}.deb"
started=$(date +%s.%N)
dpkg-deb --root-owner-group -Zxz --build "$STAGE" "$DEB" >/dev/null
built=$(date +%s.%N)

echo "[package] checks"
appstreamcli validate --no-net --explain "$SHARE/metainfo/$APP_ID.metainfo.xml"
desktop-file-validate "$SHARE/applications/$APP_ID.desktop"
# lintian exits non-zero on errors; its summary is printed either way. An
# override that matched nothing would show up as an info (unused-override),
# so the overrides listed below are the findings actually silenced.
lintian_status=0
lintian --tag-display-limit 0 --info "$DEB" >"$OUT/lintian.txt" 2>&1 || lintian_status=$?
errors=$(grep -c '^E: ' "$OUT/lintian.txt" || true)
warnings=$(grep -c '^W: ' "$OUT/lintian.txt" || true)
infos=$(grep -c '^I: ' "$OUT/lintian.txt" || true)
overrides=$(grep -c '^songloft-zez: ' packaging/lintian-overrides || true)
echo "[package] lintian: $errors error(s), $warnings warning(s), $infos info(s); $overrides finding(s) overridden (full text in $OUT/lintian.txt)"
grep -E '^(E|W|I): ' "$OUT/lintian.txt" | sed 's/^/[package]   /' || true
grep '^songloft-zez: ' packaging/lintian-overrides | sed 's/^/[package]   overridden: /'
if [ "$errors" -gt 0 ] || [ "$lintian_status" -ne 0 ]; then
  echo "[package] lintian found errors" >&2
  exit 1
fi

# A real dpkg install into a scratch folder, for the time it takes; the
# clean-root check (packaging/clean-root-check.sh) times apt in a full system.
SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT
mkdir -p "$SCRATCH/var/lib/dpkg/updates" "$SCRATCH/var/lib/dpkg/info"
touch "$SCRATCH/var/lib/dpkg/status"
i0=$(date +%s.%N)
dpkg --force-not-root --force-depends --force-script-chrootless --no-triggers --log=/dev/null \
  --root="$SCRATCH" --instdir="$SCRATCH" --admindir="$SCRATCH/var/lib/dpkg" -i "$DEB" >"$OUT/dpkg-scratch.txt" 2>&1 \
  || { cat "$OUT/dpkg-scratch.txt" >&2; exit 1; }
i1=$(date +%s.%N)
[ -x "$SCRATCH/usr/lib/$PKG/$PKG" ] || { echo "[package] the scratch install has no program" >&2; exit 1; }

calc() { awk "BEGIN { printf \"%.1f\", $1 }"; }
size_bytes=$(stat -c %s "$DEB")
echo "[package] $DEB"
echo "[package] size: $size_bytes bytes ($(calc "$size_bytes/1048576") MiB), installed $(calc "$INSTALLED_KB/1024") MiB"
echo "[package] build time: $(calc "$built-$started") s; install time (dpkg -i into a scratch root): $(calc "$i1-$i0") s"
