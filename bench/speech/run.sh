#!/usr/bin/env bash
# Speech benchmarks; prints figures, asserts nothing.
#  1. models::verify on a 487,614,201-byte file (the largest catalogue model)
#     against sha256sum on the same file.
#  2. transcribe_audio_local on a 30 s spoken clip against whisper.cpp's own
#     command-line tool built from the same sources, same model (random
#     weights, tiny's shape), same thread count, greedy decoding.
# Usage: bench/speech/run.sh [build dir, default build/test]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$ROOT/build/test}"
WORK="$BUILD/bench-speech"
mkdir -p "$WORK"
cmake --build "$BUILD" -j2 --target bench_speech bench_whisper_cli >/dev/null

seconds() { sed -n 's/^seconds=\([0-9.]*\).*/\1/p'; }
calc() { awk "BEGIN { print $* }"; }
wall() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N); calc "$t1 - $t0"; }

# 1. verification throughput
BIG="$WORK/big.bin"
if [ "$(stat -c %s "$BIG" 2>/dev/null || echo 0)" != 487614201 ]; then
  head -c 487614201 /dev/urandom >"$BIG"
fi
cat "$BIG" >/dev/null  # both runs read from the page cache
ours=$("$BUILD/bench_speech" verify "$BIG" | seconds)
theirs=$(wall sha256sum "$BIG")
printf 'verify 487614201 bytes: ours %.3f s (%.0f MB/s), sha256sum %.3f s (%.0f MB/s), ratio ours/sha256sum %.2f\n' \
  "$ours" "$(calc "487.614201 / $ours")" "$theirs" "$(calc "487.614201 / $theirs")" "$(calc "$ours / $theirs")"

# 2. offline transcription of 30 s (timestamps stay on in the tool: without
#    them the engine decodes differently and the work would not be the same;
#    flash attention off, as the host runs it)
MODEL="$WORK/ggml-tiny-shape.bin"
[ -f "$MODEL" ] || node "$ROOT/scripts/make-test-whisper-model.mjs" "$MODEL" --shape tiny
CLIP="$WORK/clip30.wav"
if [ ! -f "$CLIP" ]; then
  espeak-ng -w "$WORK/spoken.wav" "I wrote the second verse on the train. The chorus needs a lift, maybe a key change. Keep the bridge short and let the last line ring."
  sox "$WORK/spoken.wav" -r 16000 -c 1 -b 16 "$CLIP" repeat 4 trim 0 30
fi
ours=$("$BUILD/bench_speech" transcribe "$MODEL" "$CLIP" | seconds)
threads=$(( $(nproc) < 4 ? $(nproc) : 4 ))
t0=$(date +%s.%N)
"$BUILD/bench_whisper_cli" -m "$MODEL" -f "$CLIP" -t "$threads" -l en -bs 1 -bo 1 -nfa >"$WORK/cli.out" 2>"$WORK/cli.err"
t1=$(date +%s.%N)
theirs=$(calc "$t1 - $t0")
encode=$(sed -n 's/.*encode time = *\([0-9.]*\) ms.*/\1/p' "$WORK/cli.err")
decode=$(sed -n 's/.*decode time = *\([0-9.]*\) ms.*/\1/p' "$WORK/cli.err")
batchd=$(sed -n 's/.*batchd time = *\([0-9.]*\) ms.*/\1/p' "$WORK/cli.err")
printf 'transcribe 30 s clip, tiny-shaped random model, %d threads: ours %.2f s, whisper-cli %.2f s, ratio ours/cli %.2f\n' \
  "$threads" "$ours" "$theirs" "$(calc "$ours / $theirs")"
printf '  whisper-cli timings: encode %s ms, decode %s ms, batch decode %s ms\n' "${encode:-?}" "${decode:-?}" "${batchd:-?}"
