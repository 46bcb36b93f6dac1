import { test } from "node:test";
import assert from "node:assert/strict";
import { topK } from "../src/rhymes.js";

test("topK returns what a full sort would, for short and long lists", () => {
  let seed = 7;
  const rand = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) % 1000);
  for (const [n, k] of [[5, 10], [30, 10], [5000, 50], [5000, 1]] as const) {
    const list = Array.from({ length: n }, (_, i) => ({ v: rand(), i }));
    const cmp = (a: { v: number; i: number }, b: { v: number; i: number }) => b.v - a.v || a.i - b.i;
    assert.deepEqual(topK([...list], k, cmp), [...list].sort(cmp).slice(0, k), `${n}/${k}`);
  }
});
