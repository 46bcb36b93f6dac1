#!/usr/bin/env node
// Writes a speech model file in whisper.cpp's ggml layout with random weights,
// for tests and benchmarks (no real weights can be fetched at test time).
// It decodes garbage words: assert on structure and timing, never on words.
//
//   node scripts/make-test-whisper-model.mjs OUT.bin [--shape test|tiny] [--seed N] [--confident "TEXT"]
//
// "test" (default, ~8 MB) keeps the vocabulary size and the 30 s audio
// context but shrinks width, heads and layers so inference is fast. "tiny"
// has the hyperparameters of the English tiny model and costs what it costs.
//
// A random decoder never ends: it runs to the token limit and through every
// temperature fall-back, the worst case. --confident "TEXT" instead makes it
// say TEXT (one token per word) and stop, whatever the audio, as sure of each
// token as a real model on clear speech: a pass then costs one encoder run
// and a few decoder steps, which is what latency figures should measure.
// The encoder and all matrix shapes stay as they are, so the work per step
// is unchanged.
//
// The same arguments always give the same bytes.
import { closeSync, openSync, renameSync, writeSync } from "node:fs";

const SHAPES = {
  test: { n_audio_state: 64, n_audio_head: 2, n_audio_layer: 1, n_text_state: 64, n_text_head: 2, n_text_layer: 1 },
  tiny: { n_audio_state: 384, n_audio_head: 6, n_audio_layer: 4, n_text_state: 384, n_text_head: 6, n_text_layer: 4 },
};
const COMMON = { n_vocab: 51864, n_audio_ctx: 1500, n_text_ctx: 448, n_mels: 80 };
const N_FFT_BINS = 201;
const FILE_TOKENS = 50256; // the text tokens; whisper.cpp adds the special ones itself
const GGML_MAGIC = 0x67676d6c;

const USAGE = 'usage: make-test-whisper-model.mjs OUT.bin [--shape test|tiny] [--seed N] [--confident "TEXT"]';

function parseArgs(argv) {
  const args = { out: null, shape: "test", seed: 1, confident: null };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === "--shape") args.shape = argv[++i];
    else if (argv[i] === "--seed") args.seed = Number(argv[++i]);
    else if (argv[i] === "--confident") args.confident = (argv[++i] ?? "").split(/\s+/).filter(Boolean);
    else if (!args.out) args.out = argv[i];
    else throw new Error(`unexpected argument ${argv[i]}`);
  }
  if (!args.out || !SHAPES[args.shape] || !Number.isInteger(args.seed)) throw new Error(USAGE);
  if (args.confident && args.confident.length === 0) throw new Error(`--confident needs words\n${USAGE}`);
  return args;
}

// Special token ids of an English-only vocabulary (n_vocab 51864), as the
// engine numbers them.
const EOT = 50256;
const SOT = 50257;
const NO_TIMESTAMPS = 50362;
const TIMESTAMP_0 = 50363;
const FIRST_WORD_ID = 40000;

// The decoder's output logits are the token embedding times the final layer
// norm of the residual stream. With every decoder block's output projection
// and the positional embedding zeroed, that stream is just the embedding of
// the current token, so the next token is a fixed function of the current
// one: a chain <|startoftranscript|> -> <|0.00|> -> word 1 -> ... -> word n
// -> <|endoftext|>.
//
// Chain member j gets the embedding e_j - e_(j+1) (zero mean, so the norm
// only scales it, by r = sqrt(d/2)); every other token gets zero. With the
// layer-norm weight -W, the dot product of member i's normalised embedding
// with member k's is -2Wr (k = i) or +Wr (k = i +- 1) or 0. The layer-norm
// bias adds beta_k = M*k to member k's logit, which breaks the tie between
// the next and the previous member and stays below Wr for the rest. So
// member i+1 leads every other token by at least M logits, in every state.
// <|notimestamps|> shares <|0.00|>'s embedding so a prompt that ends with it
// also goes on to word 1 (the engine never samples it).
function confidentChain(words, d) {
  const chain = [SOT, TIMESTAMP_0, ...words.map((_, k) => FIRST_WORD_ID + k), EOT];
  const m = chain.length - 1;
  if (m + 2 > d) throw new Error(`--confident: at most ${d - 4} words for this shape`);
  const M = 30; // a margin of 30 logits over 51,864 tokens leaves each chosen token a log-probability near 0
  const r = Math.sqrt(d / 2);
  const W = (M * (m + 1)) / r;
  const embedding = new Map(); // token id -> [dim, value] pairs
  chain.forEach((id, j) => embedding.set(id, [[j, 1], [j + 1, -1]]));
  embedding.set(NO_TIMESTAMPS, embedding.get(TIMESTAMP_0));
  const lnWeight = new Float32Array(d).fill(1);
  const lnBias = new Float32Array(d);
  for (let j = 0; j <= m + 1; j++) lnWeight[j] = -W;
  // beta_j = b_j - b_(j+1) = M*j
  for (let j = 0; j <= m; j++) lnBias[j + 1] = lnBias[j] - M * j;
  const names = new Map(words.map((w, k) => [FIRST_WORD_ID + k, ` ${w}`]));
  return { embedding, lnWeight, lnBias, names };
}

// Values that replace the random ones in a confident model, by tensor name;
// undefined keeps the random value.
function confidentOverrides(chain, h) {
  const t = h.n_text_state;
  const zero = () => 0;
  const o = new Map();
  o.set("decoder.positional_embedding", zero);
  for (let i = 0; i < h.n_text_layer; i++) {
    for (const part of ["attn.out", "cross_attn.out", "mlp.2"]) {
      o.set(`decoder.blocks.${i}.${part}.weight`, zero);
      o.set(`decoder.blocks.${i}.${part}.bias`, zero);
    }
  }
  o.set("decoder.token_embedding.weight", (index) => {
    const pairs = chain.embedding.get(Math.floor(index / t));
    if (!pairs) return 0;
    const dim = index % t;
    const hit = pairs.find(([k]) => k === dim);
    return hit ? hit[1] : 0;
  });
  o.set("decoder.ln.weight", (index) => chain.lnWeight[index]);
  o.set("decoder.ln.bias", (index) => chain.lnBias[index]);
  return o;
}

// xorshift32: small, fast and the same on every machine.
function rng(seed) {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s / 4294967296;
  };
}

// IEEE half from a small float (no overflow or subnormal care is needed for
// the ranges written here).
function toHalf(v) {
  const f = new Float32Array([v]);
  const u = new Uint32Array(f.buffer)[0];
  const sign = (u >>> 16) & 0x8000;
  const exp = ((u >>> 23) & 0xff) - 127 + 15;
  const mant = (u >>> 13) & 0x3ff;
  if (exp <= 0) return sign;
  if (exp >= 31) return sign | 0x7bff;
  return sign | (exp << 10) | mant;
}

class Writer {
  constructor(path) {
    this.fd = openSync(path, "w");
    this.buf = Buffer.alloc(1 << 20);
    this.pos = 0;
  }
  ensure(n) {
    if (this.pos + n > this.buf.length) this.flush();
  }
  flush() {
    if (this.pos) writeSync(this.fd, this.buf, 0, this.pos);
    this.pos = 0;
  }
  i32(v) {
    this.ensure(4);
    this.buf.writeInt32LE(v, this.pos);
    this.pos += 4;
  }
  f32(v) {
    this.ensure(4);
    this.buf.writeFloatLE(v, this.pos);
    this.pos += 4;
  }
  u16(v) {
    this.ensure(2);
    this.buf.writeUInt16LE(v, this.pos);
    this.pos += 2;
  }
  bytes(b) {
    this.ensure(b.length);
    b.copy(this.buf, this.pos);
    this.pos += b.length;
  }
  close() {
    this.flush();
    closeSync(this.fd);
  }
}

// A distinct, printable token for every id, so decoded text is valid UTF-8.
// The engine looks up a few tokens by text (the lone space it suppresses at
// the start of a segment, " -" and " '"), so those exist with their usual ids.
const NAMED_TOKENS = new Map([[220, " "], [532, " -"], [705, " '"]]);
function token(i, extra) {
  if (NAMED_TOKENS.has(i)) return NAMED_TOKENS.get(i);
  if (extra?.has(i)) return extra.get(i);
  const letters = "etaoinshrdlucmfwypvbgkjqxz";
  let s = "";
  let n = i;
  do {
    s = letters[n % 26] + s;
    n = Math.floor(n / 26);
  } while (n > 0);
  return (i % 3 === 0 ? " " : "") + s;
}

function tensors(h) {
  const n = h.n_audio_state;
  const t = h.n_text_state;
  const list = [];
  const add = (name, ne, half, kind = "w") => list.push({ name, ne, half, kind });
  const block = (prefix, w, cross) => {
    const attn = (a) => {
      add(`${prefix}.${a}_ln.weight`, [w], false, "ln");
      add(`${prefix}.${a}_ln.bias`, [w], false, "b");
      add(`${prefix}.${a}.query.weight`, [w, w], true);
      add(`${prefix}.${a}.query.bias`, [w], false, "b");
      add(`${prefix}.${a}.key.weight`, [w, w], true);
      add(`${prefix}.${a}.value.weight`, [w, w], true);
      add(`${prefix}.${a}.value.bias`, [w], false, "b");
      add(`${prefix}.${a}.out.weight`, [w, w], true);
      add(`${prefix}.${a}.out.bias`, [w], false, "b");
    };
    attn("attn");
    if (cross) attn("cross_attn");
    add(`${prefix}.mlp_ln.weight`, [w], false, "ln");
    add(`${prefix}.mlp_ln.bias`, [w], false, "b");
    add(`${prefix}.mlp.0.weight`, [w, 4 * w], true);
    add(`${prefix}.mlp.0.bias`, [4 * w], false, "b");
    add(`${prefix}.mlp.2.weight`, [4 * w, w], true);
    add(`${prefix}.mlp.2.bias`, [w], false, "b");
  };
  // Dimensions are in ggml order (fastest-varying first), as the file stores them.
  add("encoder.positional_embedding", [n, h.n_audio_ctx], false);
  add("encoder.conv1.weight", [3, h.n_mels, n], true);
  add("encoder.conv1.bias", [1, n], false, "b");
  add("encoder.conv2.weight", [3, n, n], true);
  add("encoder.conv2.bias", [1, n], false, "b");
  for (let i = 0; i < h.n_audio_layer; i++) block(`encoder.blocks.${i}`, n, false);
  add("encoder.ln_post.weight", [n], false, "ln");
  add("encoder.ln_post.bias", [n], false, "b");
  add("decoder.positional_embedding", [t, h.n_text_ctx], false);
  add("decoder.token_embedding.weight", [t, h.n_vocab], true);
  for (let i = 0; i < h.n_text_layer; i++) block(`decoder.blocks.${i}`, t, true);
  add("decoder.ln.weight", [t], false, "ln");
  add("decoder.ln.bias", [t], false, "b");
  return list;
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  const h = { ...COMMON, ...SHAPES[args.shape] };
  const rand = rng(args.seed);
  const chain = args.confident ? confidentChain(args.confident, h.n_text_state) : null;
  const overrides = chain ? confidentOverrides(chain, h) : new Map();
  const normalish = () => (rand() + rand() + rand() - 1.5) * 2; // roughly N(0, 1)
  const tmp = `${args.out}.tmp-${process.pid}`;
  const w = new Writer(tmp);

  w.i32(GGML_MAGIC);
  for (const key of ["n_vocab", "n_audio_ctx", "n_audio_state", "n_audio_head", "n_audio_layer", "n_text_ctx",
    "n_text_state", "n_text_head", "n_text_layer", "n_mels"]) w.i32(h[key]);
  w.i32(1); // f16 for the large matrices

  // Triangular mel filters over the FFT bins, so the features are not noise.
  w.i32(h.n_mels);
  w.i32(N_FFT_BINS);
  for (let m = 0; m < h.n_mels; m++) {
    const centre = ((m + 1) * (N_FFT_BINS - 1)) / (h.n_mels + 1);
    const width = (N_FFT_BINS - 1) / (h.n_mels + 1);
    for (let k = 0; k < N_FFT_BINS; k++) w.f32(Math.max(0, 1 - Math.abs(k - centre) / width) * 0.05);
  }

  w.i32(FILE_TOKENS);
  for (let i = 0; i < FILE_TOKENS; i++) {
    const b = Buffer.from(token(i, chain?.names), "utf8");
    w.i32(b.length);
    w.bytes(b);
  }

  for (const t of tensors(h)) {
    const name = Buffer.from(t.name, "utf8");
    w.i32(t.ne.length);
    w.i32(name.length);
    w.i32(t.half ? 1 : 0);
    for (const d of t.ne) w.i32(d);
    w.bytes(name);
    const count = t.ne.reduce((a, b) => a * b, 1);
    const fanIn = t.ne[0] * (t.ne.length === 3 ? t.ne[1] : 1);
    const scale = t.kind === "w" ? 1 / Math.sqrt(fanIn) : 0.02;
    const fixed = overrides.get(t.name);
    for (let i = 0; i < count; i++) {
      // The random draw happens either way, so a confident model's encoder is
      // the same as the random model's of the same seed.
      let v = t.kind === "ln" ? 1 + normalish() * 0.02 : normalish() * scale;
      if (fixed) v = fixed(i);
      if (t.half) w.u16(toHalf(v));
      else w.f32(v);
    }
  }
  w.close();
  renameSync(tmp, args.out);
}

main();
