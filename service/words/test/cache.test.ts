import { test } from "node:test";
import assert from "node:assert/strict";
import { AnswerCache } from "../src/cache.js";

test("answer cache: reuse within the expiry, recompute after it, bypass when caching is off, bounded size", () => {
  let clock = 0;
  const cache = new AnswerCache(2, () => clock);
  let calls = 0;
  const get = (key: string, prefs?: { cacheResults?: boolean; cacheExpiryHours?: number }) => cache.remember(key, prefs, () => ++calls);
  assert.equal(get("a"), 1);
  assert.equal(get("a"), 1);
  clock = 3_600_000 - 1;
  assert.equal(get("a", { cacheExpiryHours: 1 }), 1);
  clock = 3_600_000;
  assert.equal(get("a", { cacheExpiryHours: 1 }), 2, "an hour old is too old for a one-hour expiry");
  assert.equal(get("a", { cacheResults: false }), 3);
  assert.equal(get("a"), 2, "an uncached lookup does not replace the stored answer");
  get("b");
  get("a");
  get("c");
  assert.equal(cache.size, 2);
  assert.equal(get("a"), 2, "recently used answers stay");
  assert.equal(get("b"), 6, "the least recently used one left");
});
