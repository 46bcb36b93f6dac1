// Every operation's input passes through here before any procedure sees it. The value envelope
// lets a sender say that several paths hold the same object; taken at its word, a few kilobytes
// can describe a tree with more nodes than there are atoms, and every later walk (validation,
// JSON text for storage) would follow it. So the envelope is measured as it arrived, and the
// decoded value may not be larger than the text that carried it.
import { addStage, profiling } from "./saveProfile.js";
import superjson from "superjson";
import { fail } from "./errors.js";

/** Levels of nesting one input value may have; preferences and metronome settings stay far below. */
export const MAX_DEPTH = 200;
/** Shared-object paths one input may name; a real client names one per repeated object. */
export const MAX_REFERENCES = 1000;

export const ENVELOPE_TEXTS = {
  forbidden: "Invalid input — keys named __proto__, constructor or prototype are not accepted.",
  depth: `Invalid input — values may be nested at most ${MAX_DEPTH} levels deep.`,
  references: "Invalid input — the shared values it names do not match what it carries.",
  undecodable: "Invalid input — the request could not be decoded.",
} as const;

const FORBIDDEN = new Set(["__proto__", "constructor", "prototype"]);
const LONE_SURROGATE_SOURCE = "[\\uD800-\\uDBFF](?![\\uDC00-\\uDFFF])|(?<![\\uD800-\\uDBFF])[\\uDC00-\\uDFFF]";
const LONE_SURROGATE = new RegExp(LONE_SURROGATE_SOURCE);
const LONE_SURROGATES = new RegExp(LONE_SURROGATE_SOURCE, "g");

const isPlainObject = (v: object): v is Record<string, unknown> => {
  const proto = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
};

/** Counts the values of a parsed JSON tree without recursing, so a deep one cannot overflow the stack. */
function measureJson(root: unknown): number {
  let nodes = 0;
  const stack: Array<[unknown, number]> = [[root, 0]];
  while (stack.length) {
    const [v, depth] = stack.pop()!;
    nodes++;
    if (v === null || typeof v !== "object") continue;
    if (depth >= MAX_DEPTH) fail("BAD_REQUEST", ENVELOPE_TEXTS.depth);
    if (Array.isArray(v)) {
      for (let i = 0; i < v.length; i++) stack.push([v[i], depth + 1]);
      continue;
    }
    for (const key of Object.keys(v)) {
      if (FORBIDDEN.has(key)) fail("BAD_REQUEST", ENVELOPE_TEXTS.forbidden);
      stack.push([(v as Record<string, unknown>)[key], depth + 1]);
    }
  }
  return nodes;
}

const pathSegments = (p: string) => p.split(/(?<!\\)\./).map((s) => s.replace(/\\(.)/g, "$1"));

/**
 * Checks the meta member: its own nesting, every path it names (through a forbidden name is
 * refused, as the decoder would otherwise act on it) and the number of shared-object paths.
 */
function checkMeta(meta: unknown, plainNodes: number): boolean {
  if (meta === undefined || meta === null) return false;
  if (typeof meta !== "object" || Array.isArray(meta)) fail("BAD_REQUEST", ENVELOPE_TEXTS.undecodable);
  const checkPath = (p: string) => {
    const segments = pathSegments(p);
    if (segments.some((s) => FORBIDDEN.has(s))) fail("BAD_REQUEST", ENVELOPE_TEXTS.forbidden);
    // Map entries take two segments per level.
    if (segments.length > 2 * MAX_DEPTH + 2) fail("BAD_REQUEST", ENVELOPE_TEXTS.depth);
  };
  const stack: Array<[unknown, number]> = [[meta, 0]];
  while (stack.length) {
    const [v, depth] = stack.pop()!;
    if (typeof v === "string") checkPath(v);
    if (v === null || typeof v !== "object") continue;
    if (depth > 2 * MAX_DEPTH + 8) fail("BAD_REQUEST", ENVELOPE_TEXTS.depth);
    if (Array.isArray(v)) {
      for (const x of v) stack.push([x, depth + 1]);
      continue;
    }
    for (const key of Object.keys(v)) {
      checkPath(key);
      stack.push([(v as Record<string, unknown>)[key], depth + 1]);
    }
  }
  const refs = (meta as { referentialEqualities?: unknown }).referentialEqualities;
  if (refs === undefined || refs === null) return false;
  let count = 0;
  const countPaths = (x: unknown): void => {
    if (typeof x === "string") count++;
    else if (Array.isArray(x)) x.forEach(countPaths);
    else if (x && typeof x === "object") {
      count += Object.keys(x).length;
      Object.values(x).forEach(countPaths);
    }
  };
  countPaths(refs);
  if (count > MAX_REFERENCES || count > plainNodes) fail("BAD_REQUEST", ENVELOPE_TEXTS.references);
  return true;
}

/**
 * The decoded value's size when walked as a tree. A sender that keeps its shared objects sends a
 * full copy at every path, so an honest value is never larger than its JSON; a cycle or an
 * object made to stand in for copies that were never sent is refused.
 */
function checkExpansion(root: unknown, budget: number): void {
  const sizes = new Map<object, number>();
  const open = new Set<object>();
  const size = (v: unknown, depth: number): number => {
    if (v === null || typeof v !== "object") return 1;
    if (!(Array.isArray(v) || v instanceof Map || v instanceof Set || isPlainObject(v))) return 1;
    if (depth > MAX_DEPTH) fail("BAD_REQUEST", ENVELOPE_TEXTS.depth);
    const known = sizes.get(v);
    if (known !== undefined) return known;
    if (open.has(v)) fail("BAD_REQUEST", ENVELOPE_TEXTS.references);
    open.add(v);
    let n = 1;
    const add = (child: unknown) => {
      n += size(child, depth + 1);
      if (n > budget) fail("BAD_REQUEST", ENVELOPE_TEXTS.references);
    };
    if (Array.isArray(v) || v instanceof Set) for (const x of v) add(x);
    else if (v instanceof Map) for (const [k, x] of v) (add(k), add(x));
    else for (const key of Object.keys(v)) add(v[key]);
    open.delete(v);
    sizes.set(v, n);
    return n;
  };
  size(root, 0);
}

const wellFormedText = (s: string) => (LONE_SURROGATE.test(s) ? s.replace(LONE_SURROGATES, "\uFFFD") : s);

/**
 * Text that cannot be written as UTF-8 (a lone half of a surrogate pair) would be stored as
 * something else than what we answered. Each such half becomes U+FFFD here, so what a
 * procedure stores, answers and later reads back is one and the same text.
 */
function wellFormed(v: unknown, seen: Set<object> | null): unknown {
  if (typeof v === "string") return wellFormedText(v);
  if (v === null || typeof v !== "object") return v;
  if (seen) {
    if (seen.has(v)) return v;
    seen.add(v);
  }
  if (Array.isArray(v)) {
    for (let i = 0; i < v.length; i++) v[i] = wellFormed(v[i], seen);
  } else if (v instanceof Map) {
    const entries = [...v].map(([k, x]) => {
      if (typeof k === "string" && FORBIDDEN.has(k)) fail("BAD_REQUEST", ENVELOPE_TEXTS.forbidden);
      return [wellFormed(k, seen), wellFormed(x, seen)] as const;
    });
    v.clear();
    for (const [k, x] of entries) v.set(k, x);
  } else if (v instanceof Set) {
    const members = [...v].map((x) => wellFormed(x, seen));
    v.clear();
    for (const x of members) v.add(x);
  } else if (isPlainObject(v)) {
    const keys = Object.keys(v);
    if (keys.some((k) => LONE_SURROGATE.test(k))) {
      const entries = keys.map((k) => [wellFormedText(k), wellFormed(v[k], seen)] as const);
      for (const k of keys) delete v[k];
      for (const [k, x] of entries) v[k] = x;
    } else {
      for (const k of keys) v[k] = wellFormed(v[k], seen);
    }
  }
  return v;
}

/** Decodes one operation's input envelope, or throws a refusal in our own words. */
export function decodeInput(envelope: unknown): unknown {
  if (!profiling) return decode(envelope);
  const t0 = performance.now();
  try {
    return decode(envelope);
  } finally {
    addStage("parse input", performance.now() - t0);
  }
}

function decode(envelope: unknown): unknown {
  if (envelope === null || typeof envelope !== "object" || Array.isArray(envelope)) fail("BAD_REQUEST", ENVELOPE_TEXTS.undecodable);
  const { json, meta } = envelope as { json?: unknown; meta?: unknown };
  const plainNodes = measureJson(json);
  const shared = checkMeta(meta, plainNodes);
  let value: unknown;
  try {
    value = superjson.deserialize({ json: json as never, meta: meta as never });
  } catch {
    fail("BAD_REQUEST", ENVELOPE_TEXTS.undecodable);
  }
  if (shared) checkExpansion(value, plainNodes);
  return wellFormed(value, shared ? new Set() : null);
}

/** The transformer the procedures use: superjson both ways, with every input screened first. */
export const screenedTransformer = {
  input: { serialize: (v: unknown) => superjson.serialize(v), deserialize: decodeInput },
  output: { serialize: (v: unknown) => superjson.serialize(v), deserialize: (v: unknown) => superjson.deserialize(v as never) },
};
