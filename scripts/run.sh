#!/usr/bin/env bash
# Starts the local service (when there is one) and the app; the service stops
# when the app's window closes.
set -euo pipefail
cd "$(dirname "$0")/.."

service_pid=""
# The service runs in a process group of its own (npm starts a shell, which
# starts the runner, which starts node), so stopping it stops all of them.
cleanup() {
  if [ -n "$service_pid" ]; then
    kill -TERM -- "-$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT INT TERM

if [ -f service/package.json ]; then
  port="${PORT:-3000}"
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "[run] a service already answers on port $port; using it"
  else
    # This service is the user's own, so the folders they pick for local backups (under their
    # home) are the ones it may write to.
    SONGLOFT_BACKUP_ROOT="${SONGLOFT_BACKUP_ROOT:-$HOME}" setsid npm --prefix service start &
    service_pid=$!
    for _ in $(seq 1 100); do
      (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
      sleep 0.1
    done
  fi
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "[run] no display found; starting the app under a virtual display" >&2
  exec_cmd=(xvfb-run -a -s "-screen 0 1920x1080x24" build/release/songloft-zez)
else
  exec_cmd=(build/release/songloft-zez)
fi
# Without a session bus the toolkit would start one of its own that outlives
# the app; a bus for this run only ends with it.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  exec_cmd=(dbus-run-session -- "${exec_cmd[@]}")
fi
"${exec_cmd[@]}"
