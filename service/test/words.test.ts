import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startTestService, rpcError, type TestService } from "./helpers.js";

let t: TestService;
let api: Awaited<ReturnType<TestService["signUp"]>>["api"];
before(async () => {
  t = await startTestService();
  api = (await t.signUp()).api;
});
after(() => t.close());

const prefs = { useCmuDictionary: true, useDatamuseApi: true, cacheResults: true, cacheExpiryHours: 24 };

test("word lookups need a signed-in account", async () => {
  assert.equal((await rpcError(t.client().rhyme.getAllSuggestions.query({ word: "moon" }))).code, "UNAUTHORIZED");
  assert.equal((await rpcError(t.client().zezivudiz.searchSlang.query({ keyword: "love", limit: 20, maxRegister: "strong" }))).code, "UNAUTHORIZED");
});

test("the first lookup loads the word engine while other requests are answered", async () => {
  let lookupDone = 0;
  const lookup = api.rhyme.getAllSuggestions.query({ word: "moon" }).then((r) => {
    lookupDone = performance.now();
    return r;
  });
  await new Promise((r) => setTimeout(r, 100));
  const started = performance.now();
  const health = await fetch(`${t.url}/healthz`);
  const healthDone = performance.now();
  assert.equal(health.status, 200);
  assert.ok((await lookup).perfect.some((r) => r.word === "spoon"));
  assert.ok(healthDone < lookupDone, "the health check did not wait for the engine");
  assert.ok(healthDone - started < 1000, `the health check took ${(healthDone - started).toFixed(0)} ms`);
});

test("the five lookups of the word panel answer together in one batch", async () => {
  const [rhymes, synonyms, adjectives, associations, family] = await Promise.all([
    api.rhyme.getAllSuggestions.query({ word: "moon" }),
    api.thesaurus.getSynonyms.query({ word: "moon" }),
    api.zezivudiz.getAdjectives.query({ word: "moon" }),
    api.zezivudiz.getAssociations.query({ word: "moon" }),
    api.rhyme.getWordFamily.query({ word: "moon", prefs: { cacheResults: true, cacheExpiryHours: 24 } }),
  ]);
  const spoon = rhymes.perfect.find((r) => r.word === "spoon");
  assert.ok(spoon, "perfect rhymes of moon include spoon");
  assert.deepEqual(
    { type: spoon.rhymeType, syllables: spoon.syllables, pos: spoon.partOfSpeech, common: spoon.isCommon },
    { type: "perfect", syllables: 1, pos: "n", common: true },
  );
  assert.ok(rhymes.near.length > 0 && rhymes.assonance.length > 0);
  assert.ok(rhymes.near.every((r) => r.rhymeType === "near") && rhymes.assonance.every((r) => r.rhymeType === "assonance"));
  assert.ok(synonyms.length > 0 && synonyms.every((w) => typeof w === "string"));
  assert.ok(adjectives.includes("full") || adjectives.includes("new") || adjectives.includes("lunar"), adjectives.join());
  assert.ok(associations.includes("earth") || associations.includes("tide"), associations.join());
  assert.ok(family.includes("moons"), family.join());
});

test("rhymes with fallback honour the source preferences and the limit", async () => {
  const cmu = await api.rhyme.getAllSuggestionsWithFallback.query({ word: "heart", prefs, limit: 5 });
  assert.equal(cmu.source, "cmu");
  assert.equal(cmu.perfect.length, 5);
  const rules = await api.rhyme.getAllSuggestionsWithFallback.query({ word: "night", prefs: { ...prefs, useCmuDictionary: false }, limit: 5 });
  assert.equal(rules.source, "rules");
  assert.ok(rules.perfect.some((r) => r.word === "light" || r.word === "right"), rules.perfect.map((r) => r.word).join());
  const none = await api.rhyme.getAllSuggestionsWithFallback.query({ word: "heart", prefs: { ...prefs, useCmuDictionary: false, useDatamuseApi: false }, limit: 5 });
  assert.deepEqual(none, { perfect: [], near: [], assonance: [], source: "none" });
  const madeUp = await api.rhyme.getAllSuggestionsWithFallback.query({ word: "skrimble", prefs, limit: 25 });
  assert.equal(madeUp.source, "rules");
  assert.ok(madeUp.perfect.some((r) => r.word === "nimble"));
  const unknown = await api.rhyme.getAllSuggestionsWithFallback.query({ word: "", prefs, limit: 25 });
  assert.deepEqual([unknown.perfect, unknown.near, unknown.assonance], [[], [], []]);
});

test("sounds-like and multi-syllable answers", async () => {
  const like = await api.rhyme.getSoundsLike.query({ word: "cat", limit: 10, prefs });
  assert.equal(like.length, 10);
  assert.ok(like.every((r) => r.rhymeType === "sounds-like" && r.syllables >= 1));
  const multi = await api.rhyme.findMultiSyllable.query({ word: "broken heart", syllables: 2, limit: 10, prefs });
  assert.equal(multi.syllables, 2);
  assert.equal(multi.querySyllableCount, 3);
  assert.deepEqual(multi.queryPhonemes, ["B", "R", "OW2", "K", "AH0", "N", "HH", "AA1", "R", "T"]);
  assert.ok(multi.results.some((r) => r.word === "apart" && r.matchedSyllables === 2));
  assert.ok(multi.results.length <= 10);
  const auto = await api.rhyme.findMultiSyllable.query({ word: "happiness", syllables: "auto", limit: 5, prefs });
  assert.equal(auto.syllables, 3);
});

test("editor lookups: line-end groups, stress patterns and completion", async () => {
  const groups = await api.rhyme.analyzeLineEndRhymes.query({ words: ["night", "light", "alone", "fire", "desire"] });
  assert.deepEqual(Object.keys(groups).sort(), ["desire", "fire", "light", "night"]);
  assert.deepEqual(groups.night!.words, ["light", "night"]);
  assert.notEqual(groups.night!.color, groups.fire!.color);
  assert.equal(typeof groups.fire!.suffixKey, "string");
  assert.deepEqual(await api.rhyme.getStressPatterns.query({ words: ["tonight", "happiness"] }), { tonight: "0-1", happiness: "1-0-0" });
  assert.deepEqual(await api.rhyme.analyzeLineEndRhymes.query({ words: [] }), {});
  const done = await api.rhyme.autocompleteWordsByPrefix.query({ prefix: "lo", limit: 8 });
  assert.equal(done.length, 8);
  assert.ok(done.includes("love"));
});

test("slang, idioms and figures searches", async () => {
  const strong = await api.zezivudiz.searchSlang.query({ keyword: "drunk", limit: 20, maxRegister: "strong" });
  const vulgar = await api.zezivudiz.searchSlang.query({ keyword: "drunk", limit: 20, maxRegister: "vulgar" });
  assert.ok(strong.every((e) => e.phrase && e.meaning));
  assert.ok(vulgar.length > strong.length);
  const idioms = await api.zezivudiz.searchPhrases.query({ keyword: "moon", limit: 20 });
  assert.ok(idioms.some((e) => e.phrase === "over the moon"));
  assert.ok(idioms.length <= 20 && idioms.every((e) => typeof e.meaning === "string"));
  const figures = await api.zezivudiz.searchFigures.query({ keyword: "rain", limit: 20 });
  assert.ok(figures.length > 0 && figures.every((f) => f.figure && f.definition && f.example));
});

test("malformed lookups are refused", async () => {
  const bad: Promise<unknown>[] = [
    api.rhyme.getAllSuggestionsWithFallback.query({ word: "x", prefs, limit: 0 }),
    api.rhyme.findMultiSyllable.query({ word: "x", syllables: 5 as 2, limit: 10, prefs }),
    api.rhyme.getSoundsLike.query({ word: "x", limit: 51, prefs }),
    api.rhyme.getWordFamily.query({ word: "x", prefs: { cacheResults: true, cacheExpiryHours: 0 } }),
    api.rhyme.getAllSuggestions.query({ word: "x".repeat(101) }),
    api.zezivudiz.searchSlang.query({ keyword: "x", limit: 20, maxRegister: "filthy" as "vulgar" }),
    api.rhyme.getStressPatterns.query({ words: Array.from({ length: 1001 }, () => "a") }),
    api.rhyme.analyzeLineEndRhymes.query({ words: ["x".repeat(51)] }),
  ];
  for (const [i, p] of bad.entries()) assert.equal((await rpcError(p)).code, "BAD_REQUEST", `case ${i}`);
});

test("list lookups of one request share a budget of words", async () => {
  const words = (n: number) => Array.from({ length: n }, (_, i) => ["moon", "spoon", "tune", "afternoon"][i % 4]!);
  // Sent together, so they travel as one request: 2000 words are answered, the rest refused.
  const answers = await Promise.allSettled([
    api.rhyme.getStressPatterns.query({ words: words(1000) }),
    api.rhyme.analyzeLineEndRhymes.query({ words: words(1000) }),
    api.rhyme.getStressPatterns.query({ words: words(1) }),
  ]);
  assert.equal(answers[0]!.status, "fulfilled");
  assert.equal(answers[1]!.status, "fulfilled");
  const over = await rpcError(Promise.reject((answers[2] as PromiseRejectedResult).reason));
  assert.equal(over.code, "PAYLOAD_TOO_LARGE");
  assert.equal(over.message, "One request may ask about at most 2000 words in lists.");
  // The next request starts afresh.
  await api.rhyme.getStressPatterns.query({ words: words(1000) });
});
