import { test } from "node:test";
import assert from "node:assert/strict";
import { createWordEngine } from "../src/index.js";
import { SLANG } from "../src/curated/slang.js";

const engine = createWordEngine();

test("synonyms, word families, adjectives and associations from WordNet", () => {
  const cases: { fn: (w: string) => string[]; word: string; include: string[]; exclude?: string[] }[] = [
    { fn: engine.synonyms, word: "happy", include: ["glad"], exclude: ["happy"] },
    { fn: engine.synonyms, word: "dark", include: ["dim", "gloomy"] },
    { fn: engine.synonyms, word: "hearts", include: ["spirit"], exclude: ["heart", "hearts"] },
    { fn: engine.wordFamily, word: "love", include: ["lover", "loving", "lovely", "loved"], exclude: ["love", "glove"] },
    { fn: engine.wordFamily, word: "went", include: ["go", "gone", "going"], exclude: ["god"] },
    { fn: engine.wordFamily, word: "create", include: ["creation", "creative", "creator"] },
    { fn: engine.adjectives, word: "eyes", include: ["blue"] },
    { fn: engine.adjectives, word: "heart", include: ["broken", "heavy"] },
    { fn: engine.associations, word: "guitar", include: ["instrument", "banjo"], exclude: ["guitar", "guitarist"] },
    { fn: engine.associations, word: "ocean", include: ["sea", "coast"] },
  ];
  for (const c of cases) {
    const got = c.fn(c.word);
    for (const w of c.include) assert.ok(got.includes(w), `${c.word}: expected ${w} in ${got.slice(0, 20)}`);
    for (const w of c.exclude ?? []) assert.ok(!got.includes(w), `${c.word}: did not expect ${w}`);
    assert.ok(got.every((w) => w === w.toLowerCase()), "no proper names");
    assert.equal(new Set(got).size, got.length);
  }
});

test("common words come before rare ones", () => {
  const syn = engine.synonyms("happy");
  assert.ok(syn.indexOf("glad") < syn.indexOf("felicitous"));
  assert.ok(engine.synonyms("happy", 3).length === 3);
});

test("phrases and idioms containing a keyword or a form of it", () => {
  const moon = engine.phrases("moon", 20);
  assert.ok(moon.some((p) => p.phrase === "over the moon"));
  assert.ok(moon.some((p) => p.phrase === "full moon" && p.meaning.includes("illuminated")), "WordNet phrases carry their gloss");
  assert.ok(moon.length <= 20);
  assert.ok(engine.phrases("hearts", 20).some((p) => /\bheart\b/.test(p.phrase)), "inflected keyword");
  assert.equal(engine.phrases("moon", 3).length, 3);
  const fire = engine.phrases("fire", 50).map((p) => p.phrase);
  assert.equal(new Set(fire.map((p) => p.toLowerCase())).size, fire.length, "no duplicates");
});

test("slang honours the register ceiling and the limit", () => {
  const strong = engine.slang("drunk", 20, "strong").map((e) => e.phrase);
  const vulgar = engine.slang("drunk", 20, "vulgar").map((e) => e.phrase);
  assert.ok(strong.includes("buzzed") && strong.includes("wasted"));
  assert.ok(!strong.includes("shit-faced") && vulgar.includes("shit-faced"));
  const mild = engine.slang("drunk", 20, "mild").map((e) => e.phrase);
  assert.ok(mild.includes("buzzed") && !mild.includes("wasted"));
  assert.equal(engine.slang("love", 2, "vulgar").length, 2);
  assert.deepEqual(engine.slang("qzxv", 20, "vulgar"), []);
  assert.ok(engine.slang("love", 20, "strong").every((e) => e.meaning.length > 0));
  assert.ok(SLANG.every((e) => e.tags.length > 0 && e.meaning && e.phrase));
});

test("figures of speech match their name first, then topic, then text", () => {
  const rain = engine.figures("rain", 20);
  assert.ok(rain.length >= 3);
  assert.ok(rain.every((f) => f.figure && f.definition && f.example));
  assert.equal(engine.figures("metaphor", 20)[0]!.figure, "Metaphor");
  assert.equal(engine.figures("love", 2).length, 2);
  assert.deepEqual(engine.figures("qzxv", 20), []);
});
