#!/usr/bin/env bash
# Builds and runs the dictation benchmarks in an existing build tree (default
# build/test) and prints their figures beside their goals:
#  1. latency with the confident tiny-shaped model, which costs what a real
#     tiny model costs on clear speech (one encoder run, a few decoder
#     steps): end of voice -> "final" for 3, 10 and 30 s utterances with each
#     detector, worker CPU on silence, peak memory;
#  2. the same for a 3 s utterance with the random tiny-shaped model: the
#     WORST CASE, every pass decoding to the token limit through every
#     temperature fall-back (WORST_CASE=0 leaves it out);
#  3. real human speech (Debian's LibriVox test clips) through the pipeline:
#     each detector's speech span against the voiced span, and a weak
#     recogniser's word error on the audio handed to recognition against
#     its word error on the whole clip. Installs the recogniser, its English
#     model and the clips (Debian packages) when they are missing.
# Usage: bench/dictation/run.sh [BUILD_DIR]; THREADS (default: the engine's
# own default for this machine, at most 4) sets the recogniser's threads.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build/test}"
threads="${THREADS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}"
cmake --build "$build" --target dictation_bench songloft_silero_model songloft_speech_clips songloft_test_models -j"${JOBS:-2}" >/dev/null
models="$build/bench-models"
mkdir -p "$models"
confident="$models/ggml-tiny-confident.bin"
random_model="$models/ggml-tiny-shaped.bin"
[ -f "$confident" ] || node "$root/scripts/make-test-whisper-model.mjs" "$confident" --shape tiny --confident "hold the last line longer"
[ -f "$random_model" ] || node "$root/scripts/make-test-whisper-model.mjs" "$random_model" --shape tiny
silero="$build/models/ggml-silero-v5.1.2.bin"
clip="$build/speech-clips/phrase_48k_stereo.f32"

"$build/bench/dictation_bench" latency "$confident" "$silero" "$clip" "$threads" "confident tiny-shaped model"
if [ "${WORST_CASE:-1}" != 0 ]; then
  "$build/bench/dictation_bench" latency "$random_model" "$silero" "$clip" "$threads" \
    "WORST CASE, random tiny-shaped model (every pass to the token limit through every fall-back)" 3
fi

# Real human speech
clips=/usr/share/pocketsphinx/test/data/librivox
missing=()
for p in pocketsphinx pocketsphinx-en-us pocketsphinx-testdata; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
node "$here/human_speech.mjs" "$build/bench/dictation_bench" "$build/test-models/ggml-test-confident.bin" "$silero" \
  "$clips" "$build/bench-human-speech"
