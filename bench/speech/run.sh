#!/usr/bin/env bash
# Speech benchmarks; prints figures beside their goals, asserts nothing.
#  1. models::verify on a 487,614,201-byte file (the largest catalogue model)
#     against sha256sum on the same file.
#  2. One recognition pass of ours (the offline command: model load, WAV
#     read, one pass) against whisper.cpp's own command-line tool built from
#     the same sources: same samples, same model, same threads, flash
#     attention off and no GPU in both, greedy decoding with the same fall-back
#     settings.
#     Runs alternate (ours first, then the tool first) so a machine that gets
#     busier or quieter weighs on both alike; medians of RUNS runs. The model
#     is the confident tiny-shaped one, which costs what a real tiny model
#     costs on clear speech (one encoder run, a few decoder steps).
#  3. The encoder/decoder split of one dictation pass (WhisperContext).
#  4. The worst case, labelled as such: the random tiny-shaped model, which
#     decodes to the token limit through every temperature fall-back; one
#     pair of runs (WORST_CASE=0 leaves it out: it takes many minutes).
# The engine's threads meet at a barrier after every operation, so on a busy
# machine a descheduled thread stalls the others: the same pass has been seen
# to take 2 s and 79 s here minutes apart. Single runs prove nothing; compare
# the alternating medians, and read the load printed beside them.
# Usage: bench/speech/run.sh [build dir, default build/test]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$ROOT/build/test}"
WORK="$BUILD/bench-speech"
RUNS="${RUNS:-5}"
mkdir -p "$WORK"
cmake --build "$BUILD" -j2 --target bench_speech bench_whisper_cli >/dev/null

field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p"; }
text_of() { sed -n 's/.* text=//p'; }
calc() { awk "BEGIN { print $* }"; }
median() { sort -g | awk '{ a[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
load() { cut -d' ' -f1 /proc/loadavg; }
threads=$(( $(nproc) < 4 ? $(nproc) : 4 ))  # the engine's own default, which our offline command keeps

# 1. verification throughput
BIG="$WORK/big.bin"
if [ "$(stat -c %s "$BIG" 2>/dev/null || echo 0)" != 487614201 ]; then
  head -c 487614201 /dev/urandom >"$BIG"
fi
cat "$BIG" >/dev/null  # both runs read from the page cache
ours=$("$BUILD/bench_speech" verify "$BIG" | field seconds)
theirs=$("$BUILD/bench_speech" child sha256sum "$BIG" | field seconds)
printf 'verify 487614201 bytes: ours %.3f s (%.0f MB/s), sha256sum %.3f s (%.0f MB/s), ratio ours/sha256sum %.2f\n' \
  "$ours" "$(calc "487.614201 / $ours")" "$theirs" "$(calc "487.614201 / $theirs")" "$(calc "$ours / $theirs")"

# Models and samples
CONFIDENT="$WORK/ggml-tiny-confident.bin"
RANDOM_MODEL="$WORK/ggml-tiny-shape.bin"
[ -f "$CONFIDENT" ] || node "$ROOT/scripts/make-test-whisper-model.mjs" "$CONFIDENT" --shape tiny --confident "hold the last line longer"
[ -f "$RANDOM_MODEL" ] || node "$ROOT/scripts/make-test-whisper-model.mjs" "$RANDOM_MODEL" --shape tiny
CLIP30="$WORK/clip30.wav"
CLIP3="$WORK/clip3.wav"
if [ ! -f "$CLIP30" ] || [ ! -f "$CLIP3" ]; then
  espeak-ng -w "$WORK/spoken.wav" "I wrote the second verse on the train. The chorus needs a lift, maybe a key change. Keep the bridge short and let the last line ring."
  sox "$WORK/spoken.wav" -r 16000 -c 1 -b 16 "$CLIP30" repeat 4 trim 0 30
  sox "$WORK/spoken.wav" -r 16000 -c 1 -b 16 "$CLIP3" trim 0 3
fi

# One run of each side; appends "seconds cpu" to $WORK/{ours,cli}.runs and
# keeps the tool's timing lines.
run_ours() {
  local out
  out=$("$BUILD/bench_speech" transcribe "$1" "$2")
  echo "$(echo "$out" | field seconds) $(echo "$out" | field cpu) $(echo "$out" | field peak_mb)" >>"$WORK/ours.runs"
  echo "$out" | text_of | tr -d ' \t\n' >"$WORK/ours.text"
}
run_cli() {
  local out
  out=$("$BUILD/bench_speech" child "$BUILD/bench_whisper_cli" -m "$1" -f "$2" -t "$threads" -l en -bs 1 -bo 1 -nfa -ng \
    2>"$WORK/cli.err" | tee "$WORK/cli.out" | tail -n 1)
  echo "$(echo "$out" | field seconds) $(echo "$out" | field cpu) $(echo "$out" | field peak_mb)" >>"$WORK/cli.runs"
  sed -n 's/^\[[^]]*\] *//p' "$WORK/cli.out" | tr -d ' \t\n' >"$WORK/cli.text"
  for k in encode decode mel; do
    sed -n "s/.*$k time = *\([0-9.]*\) ms.*/\1/p" "$WORK/cli.err" >>"$WORK/cli.$k"
  done
  sed -n 's/.*fallbacks = *\([0-9]*\) p.*/\1/p' "$WORK/cli.err" >"$WORK/cli.fallbacks"
  sed -n 's/.*decode time = .* \/ *\([0-9]*\) runs.*/\1/p' "$WORK/cli.err" >"$WORK/cli.steps"
}

# compare LABEL MODEL CLIP RUNS
compare() {
  local label=$1 model=$2 clip=$3 runs=$4 load0 i
  rm -f "$WORK"/ours.runs "$WORK"/cli.runs "$WORK"/cli.encode "$WORK"/cli.decode "$WORK"/cli.mel
  load0=$(load)
  for ((i = 1; i <= runs; i++)); do
    if ((i % 2)); then run_ours "$model" "$clip"; run_cli "$model" "$clip"
    else run_cli "$model" "$clip"; run_ours "$model" "$clip"; fi
  done
  local ow oc cw cc om cm same
  ow=$(cut -d' ' -f1 "$WORK/ours.runs" | median); oc=$(cut -d' ' -f2 "$WORK/ours.runs" | median)
  cw=$(cut -d' ' -f1 "$WORK/cli.runs" | median); cc=$(cut -d' ' -f2 "$WORK/cli.runs" | median)
  om=$(cut -d' ' -f3 "$WORK/ours.runs" | sort -g | tail -n 1); cm=$(cut -d' ' -f3 "$WORK/cli.runs" | sort -g | tail -n 1)
  if cmp -s "$WORK/ours.text" "$WORK/cli.text"; then same="same text, so the same decoding work"; else same="TEXTS DIFFER: the two did not decode alike"; fi
  printf '%s, %d thread(s), flash attention off, %d alternating run(s), load %s -> %s:\n' "$label" "$threads" "$runs" "$load0" "$(load)"
  printf '  wall: ours %.3f s, whisper-cli %.3f s, ratio ours/cli %.3f (goal <= 1.05)\n' "$ow" "$cw" "$(calc "$ow / $cw")"
  printf '  CPU:  ours %.3f s, whisper-cli %.3f s, ratio ours/cli %.3f\n' "$oc" "$cc" "$(calc "$oc / $cc")"
  printf '  peak memory: ours %.1f MB, whisper-cli %.1f MB; %s\n' "$om" "$cm" "$same"
  printf '  whisper-cli: encode %.1f ms, decode %.1f ms in %s step(s), mel %.1f ms, %s temperature fall-back(s) (medians)\n' \
    "$(median <"$WORK/cli.encode")" "$(median <"$WORK/cli.decode")" "$(cat "$WORK/cli.steps")" "$(median <"$WORK/cli.mel")" \
    "$(cat "$WORK/cli.fallbacks")"
}

# 2. one pass, ours against the tool, on a dictation-sized utterance and a full window
compare "pass over a 3 s utterance, confident tiny-shaped model" "$CONFIDENT" "$CLIP3" "$RUNS"
compare "pass over a 30 s clip, confident tiny-shaped model" "$CONFIDENT" "$CLIP30" "$RUNS"

# 3. encoder/decoder split of a dictation pass (model already loaded)
rm -f "$WORK"/pass.*
for ((i = 1; i <= RUNS; i++)); do
  out=$("$BUILD/bench_speech" pass "$CONFIDENT" "$CLIP3" "$threads")
  for k in seconds cpu state mel encode decode steps; do echo "$out" | field $k >>"$WORK/pass.$k"; done
done
printf 'dictation pass over 3 s (WhisperContext, model loaded), confident tiny-shaped model, %d thread(s), load %s: %.3f s (CPU %.3f s)\n' \
  "$threads" "$(load)" "$(median <"$WORK/pass.seconds")" "$(median <"$WORK/pass.cpu")"
printf '  split of a pass with the same settings: decoding state set-up %.3f s, spectrogram %.3f s, encoder (and prompt) %.3f s, decoding %.3f s in %s steps (medians of %d)\n' \
  "$(median <"$WORK/pass.state")" "$(median <"$WORK/pass.mel")" "$(median <"$WORK/pass.encode")" "$(median <"$WORK/pass.decode")" "$(median <"$WORK/pass.steps")" "$RUNS"

# 4. the worst case
if [ "${WORST_CASE:-1}" != 0 ]; then
  compare "WORST CASE (random weights: token limit and every fall-back), 30 s clip, random tiny-shaped model" \
    "$RANDOM_MODEL" "$CLIP30" 1
fi
