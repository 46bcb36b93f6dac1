#!/usr/bin/env node
// Synthesises the metronome's ten sample files (mono, 16-bit PCM, 44.1 kHz)
// into ui/public/sounds. Everything is computed here from oscillators, noise
// from a seeded generator and simple filters, so running it again gives the
// same bytes.
//
// Usage: node scripts/make-metronome-sounds.mjs [output folder]
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const RATE = 44100;
const out = path.resolve(process.argv[2] ?? path.join(path.dirname(fileURLToPath(import.meta.url)), '../ui/public/sounds'));

function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = Math.imul(s ^ (s >>> 15), 1 | s);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Fills `ms` of samples with f(t seconds, i); ends with a 2 ms fade so the last sample meets silence without a step. */
function render(ms, f) {
  const n = Math.round((RATE * ms) / 1000);
  const x = new Float64Array(n);
  for (let i = 0; i < n; i++) x[i] = f(i / RATE, i);
  const fade = Math.round(RATE * 0.002);
  for (let i = 0; i < fade && i < n; i++) x[n - 1 - i] *= i / fade;
  return x;
}

const decay = (t, tau) => Math.exp(-t / tau);
const tone = (t, hz, phase = Math.PI / 2) => Math.sin(2 * Math.PI * hz * t + phase);

/** One-pole high-pass over white noise: the bright hiss of a cymbal. */
function hiss(seed, cutoff) {
  const r = rng(seed);
  const a = 1 / (1 + (2 * Math.PI * cutoff) / RATE);
  let prevIn = 0;
  let prevOut = 0;
  return () => {
    const v = r() * 2 - 1;
    prevOut = a * (prevOut + v - prevIn);
    prevIn = v;
    return prevOut;
  };
}

function normalise(x, peak) {
  let m = 0;
  for (const v of x) m = Math.max(m, Math.abs(v));
  return x.map((v) => (v / m) * peak);
}

const NORMAL = 0.55;
const ACCENT = 0.9;

const sounds = {
  // A hollow knock: two inharmonic partials dying fast.
  woodblock: (accent) =>
    render(80, (t) => decay(t, 0.012) * (tone(t, accent ? 1050 : 800) + 0.5 * tone(t, (accent ? 1050 : 800) * 2.7))),
  // Two detuned square-like partials (odd harmonics), the classic bell's clang, with a longer ring.
  cowbell: (accent) =>
    render(280, (t) => {
      let v = 0;
      for (const f of accent ? [587, 845, 1175] : [562, 845]) for (let h = 1; h <= 7; h += 2) v += tone(t, f * h) / h;
      return v * (0.35 * decay(t, 0.015) + 0.65 * decay(t, 0.09));
    }),
  // High-passed noise; the accent is the open hat, longer and brighter.
  hihat: (accent) => {
    const n = hiss(accent ? 7 : 3, accent ? 7000 : 5000);
    return render(accent ? 140 : 50, (t) => n() * decay(t, accent ? 0.05 : 0.012));
  },
  // A stick crack (noise burst) over the drum's body.
  rimshot: (accent) => {
    const n = hiss(accent ? 11 : 5, 1500);
    return render(100, (t) => 1.4 * n() * decay(t, 0.004) + tone(t, accent ? 480 : 320) * decay(t, 0.025) + 0.6 * tone(t, 1700) * decay(t, 0.008));
  },
  // A hard wooden ping.
  clave: (accent) => render(60, (t) => tone(t, accent ? 2800 : 2500) * decay(t, 0.014)),
};

function wav(samples) {
  const data = Buffer.alloc(samples.length * 2);
  samples.forEach((v, i) => data.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(v * 32767))), i * 2));
  const h = Buffer.alloc(44);
  h.write('RIFF', 0);
  h.writeUInt32LE(36 + data.length, 4);
  h.write('WAVE', 8);
  h.write('fmt ', 12);
  h.writeUInt32LE(16, 16);
  h.writeUInt16LE(1, 20); // PCM
  h.writeUInt16LE(1, 22); // mono
  h.writeUInt32LE(RATE, 24);
  h.writeUInt32LE(RATE * 2, 28);
  h.writeUInt16LE(2, 32);
  h.writeUInt16LE(16, 34);
  h.write('data', 36);
  h.writeUInt32LE(data.length, 40);
  return Buffer.concat([h, data]);
}

mkdirSync(out, { recursive: true });
for (const [id, make] of Object.entries(sounds)) {
  writeFileSync(path.join(out, `${id}.wav`), wav(normalise(make(false), NORMAL)));
  writeFileSync(path.join(out, `${id}-accent.wav`), wav(normalise(make(true), ACCENT)));
}
console.log(`wrote 10 sounds to ${out}`);
