#!/usr/bin/env bash
# A microphone without a sound card, for end-to-end dictation runs: a private
# PulseAudio server with a null sink whose monitor is remapped into the
# default source, so ALSA's "default" PCM captures whatever is played into
# the sink, paced in real time.
#
#   scripts/virtual-mic.sh start DIR   starts the server with its socket in DIR
#   scripts/virtual-mic.sh play DIR FILE.wav   plays a file into the microphone
#   scripts/virtual-mic.sh stop DIR    stops the server
#
# Clients find the server through PULSE_SERVER=unix:DIR/native (printed by
# start); the ALSA "pulse" plugin honours it.
set -euo pipefail

cmd="${1:-}"
dir="${2:-}"
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: virtual-mic.sh start|play|stop DIR [FILE]" >&2
  exit 2
fi
export PULSE_SERVER="unix:$dir/native"
export PULSE_RUNTIME_PATH="$dir"
export PULSE_STATE_PATH="$dir/state"

case "$cmd" in
  start)
    mkdir -p "$dir/state"
    pulseaudio --daemonize=yes --use-pid-file=yes --exit-idle-time=-1 --disallow-exit=yes \
      --disallow-module-loading=no -n --log-target=file:"$dir/pulse.log" \
      -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
      -L "module-null-sink sink_name=songloft_speaker rate=48000 channels=2" \
      -L "module-remap-source master=songloft_speaker.monitor source_name=songloft_mic" \
      -L "module-always-sink" 2>>"$dir/pulse.log"
    for _ in $(seq 50); do
      pactl info >/dev/null 2>&1 && break
      sleep 0.1
    done
    pactl set-default-source songloft_mic
    pactl set-default-sink songloft_speaker
    echo "PULSE_SERVER=$PULSE_SERVER"
    ;;
  play)
    paplay --device=songloft_speaker "${3:?file to play}"
    ;;
  stop)
    # The server refuses `pactl exit` (--disallow-exit), so end it by its pid file.
    if [ -f "$dir/pid" ]; then
      pid="$(cat "$dir/pid")"
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
    ;;
  *)
    echo "unknown command $cmd" >&2
    exit 2
    ;;
esac
