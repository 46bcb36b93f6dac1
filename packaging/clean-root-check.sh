#!/usr/bin/env bash
# The package in a clean Debian 12 root: apt pulls every dependency, the
# service starts as its user unit would, the app starts from its desktop
# entry's Exec line under Xvfb and reaches the service, a second start hands
# over, and `apt remove` leaves nothing of ours outside the user's data.
# Manual (needs root, debootstrap and the network to the Debian archive);
# not part of `make test`.
#   packaging/clean-root-check.sh [ROOT_DIR] [DEB]
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "run as root" >&2; exit 1; }
ROOT="${1:-/tmp/songloft-clean-root}"
DEB="$(realpath "${2:-$(ls build/package/songloft-zez_*.deb | tail -1)}")"
OUT="$PWD/build/package/clean-root"
mkdir -p "$OUT"
log() { echo "[clean-root] $*"; }

if [ ! -x "$ROOT/usr/bin/apt-get" ]; then
  command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
  # The archive and any proxy come from this machine's apt configuration.
  eval "$(apt-config shell http_proxy Acquire::http::Proxy)"
  [ -n "${http_proxy:-}" ] && export http_proxy
  mirror="$({ cat /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
    awk '/^URIs:/ && $2 !~ /security/ {print $2; exit} /^deb / && $0 !~ /security/ {print ($2 ~ /^\[/ ? $3 : $2); exit}')"
  log "debootstrap --variant=minbase bookworm from $mirror"
  debootstrap --variant=minbase bookworm "$ROOT" "$mirror" >"$OUT/debootstrap.log" 2>&1 || { tail "$OUT/debootstrap.log"; exit 1; }
fi

install -D -m 644 /etc/ssl/certs/ca-certificates.crt "$ROOT/etc/ssl/certs/ca-certificates.crt"
cp /etc/resolv.conf "$ROOT/etc/resolv.conf" 2>/dev/null || true
rm -f "$ROOT"/etc/apt/sources.list "$ROOT"/etc/apt/sources.list.d/*
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] && cp "$f" "$ROOT$f"
done
cp -a /etc/apt/apt.conf.d/. "$ROOT/etc/apt/apt.conf.d/"
cp -a /etc/apt/auth.conf.d/. "$ROOT/etc/apt/auth.conf.d/" 2>/dev/null || true
# Keyrings of any extra sources the configuration names.
cp -an /usr/share/keyrings/. "$ROOT/usr/share/keyrings/" 2>/dev/null || true

mounts=()
cleanup() {
  chroot "$ROOT" pkill -KILL -u writer 2>/dev/null || true
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[$i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
for m in proc sys dev dev/pts; do
  mkdir -p "$ROOT/$m"
  mount --bind "/$m" "$ROOT/$m"
  mounts+=("$ROOT/$m")
done

in_root() { chroot "$ROOT" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
cp "$DEB" "$ROOT/tmp/"
deb_name="/tmp/$(basename "$DEB")"

in_root apt-get update -qq
in_root apt-get remove -y -qq songloft-zez >/dev/null 2>&1 || true
log "apt install $deb_name"
t0=$(date +%s.%N)
in_root apt-get install -y -q "$deb_name" >"$OUT/apt-install.log" 2>&1 || { tail -30 "$OUT/apt-install.log"; exit 1; }
t1=$(date +%s.%N)
log "installed in $(awk "BEGIN{printf \"%.1f\", $t1-$t0}") s; $(grep -c '^Setting up' "$OUT/apt-install.log") packages set up"
log "tools for the check (not dependencies of ours): xvfb xauth x11-apps xdotool procps passwd"
in_root apt-get install -y -qq --no-install-recommends xvfb xauth x11-apps xdotool procps passwd >"$OUT/apt-tools.log" 2>&1

# A fresh user each run, so nothing a previous run left can pass for this one.
in_root userdel -r writer >/dev/null 2>&1 || true
in_root useradd -m -s /bin/sh writer
as_writer() { chroot "$ROOT" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/writer USER=writer LANG=C.UTF-8 /usr/sbin/runuser -u writer -- "$@"; }

# The service, exactly as the user unit would start it.
unit="$ROOT/usr/lib/systemd/user/songloft-zez-service.service"
[ -L "$ROOT/usr/lib/systemd/user/default.target.wants/songloft-zez-service.service" ] || { log "unit is not enabled for sessions"; exit 1; }
workdir="$(sed -n 's/^WorkingDirectory=//p' "$unit")"
execstart="$(sed -n 's/^ExecStart=//p' "$unit")"
envs="$(sed -n 's/^Environment=//p' "$unit")"
log "service: cd $workdir && $envs $execstart"
as_writer sh -c "cd '$workdir' && exec env $envs $execstart" >"$OUT/service.log" 2>&1 &
for _ in $(seq 1 150); do
  grep -q "listening on" "$OUT/service.log" && break
  sleep 0.2
done
grep "listening on" "$OUT/service.log" || { cat "$OUT/service.log"; exit 1; }
as_writer /usr/lib/songloft-zez/node --input-type=module - http://127.0.0.1:3000 writer@example.test <packaging/service-smoke.mjs

# The app from its desktop entry.
desktop="$ROOT/usr/share/applications/app.songloft.zez.desktop"
exec_line="$(sed -n 's/^Exec=//p' "$desktop" | sed 's/ *%[fFuU]//g')"
log "app: $exec_line (from the desktop entry)"
as_writer xvfb-run -n 97 -f /home/writer/.Xauthority -s "-screen 0 1280x800x24" sh -c "NO_AT_BRIDGE=1 $exec_line" >"$OUT/app.log" 2>&1 &
applog="$ROOT/home/writer/.local/state/app.songloft.zez/logs/songloft-pro.log"
for _ in $(seq 1 300); do
  grep -q "first render" "$applog" 2>/dev/null && break
  sleep 0.2
done
grep -q "first render" "$applog" || { cat "$OUT/app.log"; exit 1; }
sleep 4
as_writer sh -c "XAUTHORITY=/home/writer/.Xauthority xwd -root -display :97 -silent" >"$OUT/screen.xwd"
convert "xwd:$OUT/screen.xwd" "$OUT/screen.png" && log "screenshot: $OUT/screen.png"

# Sign in through the window, as a person would, with the account the smoke
# check made: the page must reach the service from its own origin.
x() { as_writer env DISPLAY=:97 XAUTHORITY=/home/writer/.Xauthority "$@"; }
win="$(x xdotool search --name '^Songloft Zez$' | head -1)"
x xdotool windowfocus --sync "$win" || true
x xdotool mousemove --window "$win" 640 360 click 1 type --delay 20 'writer@example.test'
x xdotool mousemove --window "$win" 640 438 click 1 type --delay 20 'a good password'
x xdotool key Return
sleep 6
as_writer sh -c "XAUTHORITY=/home/writer/.Xauthority xwd -root -display :97 -silent" >"$OUT/signed-in.xwd"
convert "xwd:$OUT/signed-in.xwd" "$OUT/signed-in.png" && log "screenshot after signing in: $OUT/signed-in.png"

log "second start with a file"
as_writer sh -c "cd /home/writer && DISPLAY=:97 XAUTHORITY=/home/writer/.Xauthority $exec_line 'Night Drive.spro'" && log "second start exited 0"
sleep 1
grep "\[instance\]" "$applog" | sed 's/^/[clean-root]   /'
grep -q "asked to open /home/writer/Night Drive.spro (second start)" "$applog"
cp "$applog" "$OUT/songloft-pro.log"

chroot "$ROOT" pkill -TERM -u writer || true
sleep 2

log "apt remove"
in_root apt-get remove -y -q songloft-zez >"$OUT/apt-remove.log" 2>&1
user_data='^/home/writer/(\.local/share|\.local/state|\.cache)/app\.songloft\.zez(/|$)'
leftovers="$(cd "$ROOT" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp \) -prune -o -print 2>/dev/null |
  sed 's|^\.||' | grep -i 'songloft' | grep -Ev "$user_data" || true)"
# Caches the desktop rebuilds from our files must have forgotten them too.
mentions="$(grep -rlis songloft "$ROOT/usr/share/mime" "$ROOT/usr/share/applications" "$ROOT/usr/share/icons" \
  "$ROOT/etc/systemd" "$ROOT/var/lib/dpkg/status" 2>/dev/null | sed "s|^$ROOT||" || true)"
if [ -n "$leftovers$mentions" ]; then
  log "left behind after apt remove:"
  printf '%s\n' $leftovers $mentions | sed 's/^/[clean-root]   /'
  exit 1
fi
log "apt remove left nothing outside the user's data; kept for the user:"
(cd "$ROOT" && ls -d home/writer/.local/share/app.songloft.zez/* home/writer/.local/state/app.songloft.zez 2>/dev/null | sed 's/^/[clean-root]   \//')
log "ok"
