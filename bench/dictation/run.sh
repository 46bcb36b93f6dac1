#!/usr/bin/env bash
# Builds and runs the dictation benchmark in an existing build tree (default
# build/test): makes the tiny-shaped random-weight model once, then prints
# the figures. Usage: bench/dictation/run.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build/test}"
cmake --build "$build" --target dictation_bench songloft_silero_model songloft_speech_clips -j"${JOBS:-2}"
model="$build/bench-models/ggml-tiny-shaped.bin"
if [ ! -f "$model" ]; then
  mkdir -p "$(dirname "$model")"
  node "$root/scripts/make-test-whisper-model.mjs" "$model" --shape tiny
fi
"$build/bench/dictation_bench" "$model" "$build/models/ggml-silero-v5.1.2.bin" \
  "$build/speech-clips/phrase_48k_stereo.f32" "${THREADS:-2}"
