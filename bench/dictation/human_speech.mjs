#!/usr/bin/env node
// Real human speech through the dictation pipeline: does segmentation lose
// words? For each recorded clip, each detector's speech span beside the
// clip's voiced span, and a weak recogniser's word error on the audio the
// pipeline handed to recognition beside its word error on the whole clip.
// The recogniser is poor on its own; what matters is the difference, which
// shows words the segmentation cut off.
//
//   node bench/dictation/human_speech.mjs DICTATION_BENCH MODEL SILERO_MODEL CLIP_DIR WORK_DIR
//
// CLIP_DIR holds the recordings (16 kHz mono WAV) and a "transcription"
// file of lines "<s> words </s> (clip-name)".
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { basename, join } from "node:path";

const [bench, model, silero, clipDir, work] = process.argv.slice(2);
if (!work) {
  console.error("usage: human_speech.mjs DICTATION_BENCH MODEL SILERO_MODEL CLIP_DIR WORK_DIR");
  process.exit(2);
}

const references = new Map();
for (const line of readFileSync(join(clipDir, "transcription"), "utf8").split("\n")) {
  const m = line.match(/^(.*)\((\S+)\)\s*$/);
  if (m) references.set(m[2], words(m[1]));
}
const clips = readdirSync(clipDir).filter((f) => f.endsWith(".wav") && references.has(basename(f, ".wav"))).sort();

function words(text) {
  return text
    .toLowerCase()
    .replace(/<\/?s>/g, " ")
    .replace(/\(\d+\)/g, "")
    .split(/\s+/)
    .filter((w) => w && !w.startsWith("<") && !w.startsWith("["));
}

// Word-level edit distance: substitutions, deletions and insertions.
function errors(ref, hyp) {
  let prev = Array.from({ length: hyp.length + 1 }, (_, j) => j);
  for (let i = 1; i <= ref.length; i++) {
    const cur = [i];
    for (let j = 1; j <= hyp.length; j++) {
      cur[j] = Math.min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ref[i - 1] === hyp[j - 1] ? 0 : 1));
    }
    prev = cur;
  }
  return prev[hyp.length];
}

function recognise(wav, withTimes = false) {
  const args = ["-infile", wav, "-logfn", "/dev/null"];
  if (withTimes) args.push("-time", "yes");
  return execFileSync("pocketsphinx_continuous", args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
}

// The recogniser's word times on the whole clip: from its first word's
// start to its last word's end.
function voicedSpan(wav) {
  const spans = recognise(wav, true)
    .split("\n")
    .map((l) => l.trim().split(/\s+/))
    .filter((f) => f.length === 4 && !f[0].startsWith("<") && !f[0].startsWith("["))
    .map((f) => [Number(f[1]), Number(f[2])]);
  if (spans.length === 0) return null;
  return [spans[0][0], spans[spans.length - 1][1]];
}

rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });
const spanLines = execFileSync(bench, ["spans", model, silero, work, ...clips.map((c) => join(clipDir, c))], {
  encoding: "utf8",
  stdio: ["ignore", "pipe", "ignore"],
});
const pipeline = new Map(); // "clip detector" -> { vad, handed, finals }
for (const line of spanLines.split("\n")) {
  const f = Object.fromEntries(line.split(" ").filter((p) => p.includes("=")).map((p) => p.split("=")));
  if (f.clip) pipeline.set(`${f.clip} ${f.detector}`, f);
}

const detectors = ["silero", "energy"];
const totals = { ref: 0, whole: 0, silero: 0, energy: 0 };
const span = (s) => (s ? `${s[0].toFixed(2)}-${s[1].toFixed(2)}` : "none");
console.log(
  "real human speech (LibriVox clips), fed to the pipeline as 30 ms capture blocks of a fake 16 kHz microphone, in lockstep with the worker;",
);
console.log("spans in seconds of the clip; the detectors' \"speech_end\" comes after their trailing silence (0.7 s neural, 2.5 s energy) by design");
console.log(`  ${"clip".padEnd(6)} ${"voiced".padEnd(11)} ${"silero events".padEnd(14)} ${"silero handed".padEnd(14)} ${"energy events".padEnd(14)} ${"energy handed".padEnd(14)}`);
for (const clip of clips) {
  const name = basename(clip, ".wav");
  const ref = references.get(name);
  const wav = join(clipDir, clip);
  const whole = errors(ref, words(recognise(wav)));
  totals.ref += ref.length;
  totals.whole += whole;
  const row = [name.slice(-4).padEnd(6), span(voicedSpan(wav)).padEnd(11)];
  for (const d of detectors) {
    const p = pipeline.get(`${name} ${d}`);
    const handed = [];
    for (let i = 0; i < Number(p?.finals ?? 0); i++) handed.push(...words(recognise(join(work, `${name}.${d}.${i}.wav`))));
    totals[d] += errors(ref, handed);
    row.push((p?.vad ?? "none").padEnd(14), (p?.handed ?? "none").padEnd(14));
  }
  console.log(`  ${row.join(" ")}`);
}
const pct = (e) => (100 * e) / totals.ref;
console.log(`weak recogniser's word error over ${totals.ref} words: whole clips ${pct(totals.whole).toFixed(1)}%`);
for (const d of detectors) {
  const diff = pct(totals[d]) - pct(totals.whole);
  console.log(
    `  on the audio handed to recognition with the ${d} detector: ${pct(totals[d]).toFixed(1)}% (${diff >= 0 ? "+" : ""}${diff.toFixed(1)} points; goal: within 2 points)`,
  );
}
