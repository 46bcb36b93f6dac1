import { test } from "node:test";
import assert from "node:assert/strict";
import { createWordEngine } from "../src/index.js";
import { readDictionary } from "../src/lexicon.js";
import { isVowel, stressOf } from "../src/phonemes.js";

const engine = createWordEngine();
const words = (list: { word: string }[]) => list.map((r) => r.word);

test("perfect rhymes of common words include the expected ones and leave out eye rhymes and near misses", () => {
  const cases: { word: string; include: string[]; exclude: string[] }[] = [
    { word: "love", include: ["glove", "above", "shove", "dove"], exclude: ["move", "stove", "cove", "love", "live"] },
    { word: "time", include: ["rhyme", "climb", "crime", "dime"], exclude: ["team", "mine", "tame", "time"] },
    { word: "heart", include: ["start", "apart", "part", "smart"], exclude: ["hurt", "heard", "hard"] },
    { word: "night", include: ["light", "fight", "bright", "tonight"], exclude: ["knit", "eight", "nice"] },
    { word: "fire", include: ["desire", "higher", "wire"], exclude: ["fear", "far", "fine"] },
    { word: "rain", include: ["pain", "train", "chain", "again"], exclude: ["ran", "wren"] },
    { word: "Tonight!", include: ["light", "night"], exclude: ["tonight"] },
  ];
  for (const c of cases) {
    const r = engine.rhymes(c.word, 500);
    const got = new Set(words(r.perfect));
    for (const w of c.include) assert.ok(got.has(w), `${c.word}: expected ${w}`);
    for (const w of c.exclude) assert.ok(!got.has(w), `${c.word}: did not expect ${w}`);
    assert.ok(r.perfect.every((x) => x.rhymeType === "perfect" && x.confidence > 0 && x.confidence <= 1), c.word);
    assert.equal(r.source, "cmu");
  }
});

test("near rhymes and assonance come in their own lists, each word once, common words first", () => {
  const r = engine.rhymes("time", 100);
  assert.ok(words(r.near).includes("line") && words(r.near).includes("fine"), "family rhymes (m/n) are near");
  assert.ok(words(r.near).includes("mind"), "an added d is heard as an add-on");
  assert.ok(words(r.assonance).includes("life"), "same vowel, other ending");
  const all = [...words(r.perfect), ...words(r.near), ...words(r.assonance)];
  assert.equal(new Set(all).size, all.length);
  const heart = engine.rhymes("heart", 100);
  assert.ok(words(heart.near).includes("hard") && words(heart.near).includes("dark"));
  assert.ok(engine.rhymes("shadow", 100).near.some((x) => x.word === "meadow"), "consonance: same consonants after a neighbouring vowel");
  const loveNear = words(engine.rhymes("love", 500).near);
  assert.ok(!loveNear.includes("move") && !loveNear.includes("live"), "a distant vowel makes no rhyme");
  // Within a type the more frequent word comes first when the match is equally good.
  const perfect = engine.rhymes("night", 50).perfect.filter((x) => x.confidence === 1);
  for (let i = 1; i < perfect.length; i++) assert.ok(perfect[i - 1]!.frequency >= perfect[i]!.frequency);
  assert.equal(engine.rhymes("night", 3).perfect.length, 3, "limit per type");
});

test("result rows carry syllables, frequency band, part of speech and gloss; names and junk are not offered", () => {
  const r = engine.rhymes("moon", 200);
  const spoon = r.perfect.find((x) => x.word === "spoon")!;
  assert.equal(spoon.syllables, 1);
  assert.equal(spoon.partOfSpeech, "n");
  assert.ok(spoon.definition && spoon.definition.length > 5);
  assert.equal(spoon.isCommon, true);
  assert.ok(spoon.frequency > 0);
  const all = [...r.perfect, ...r.near, ...r.assonance];
  assert.ok(all.every((x) => /^[a-z][a-z']*( [a-z][a-z']*){0,2}$/.test(x.word)), "lower-case words and short phrases only");
  assert.ok(all.some((x) => x.word.includes(" ")), "phrases rhyme too");
  assert.ok(!all.some((x) => x.word.endsWith(" moon")), "a phrase ending in the query word only repeats it");
  // Dictionary-only names and abbreviations never show up.
  for (const junk of ["calhoun", "lamoureux", "mccune"]) assert.ok(!all.some((x) => x.word === junk), junk);
  assert.ok(r.perfect.some((x) => x.isCommon === false), "rare words are marked obscure rather than dropped");
});

test("multi-syllable rhymes match the vowels and the stress of the last syllables", () => {
  // Stressed vowels must agree exactly; unstressed ones only in being unstressed.
  const stressOfTail = (phones: string[], n: number) => phones.filter(isVowel).slice(-n).map((p) => (stressOf(p) > 0 ? p.slice(0, 2) + "'" : "-")).join(" ");
  const cases: { query: string; depth: "auto" | number; used: number; count: number; expect?: string }[] = [
    { query: "happiness", depth: "auto", used: 3, count: 3, expect: "nastiness" },
    { query: "broken heart", depth: 2, used: 2, count: 3, expect: "apart" },
    { query: "fantastic", depth: 3, used: 3, count: 3, expect: "sarcastic" },
    { query: "emotion", depth: "auto", used: 2, count: 3, expect: "devotion" },
  ];
  for (const c of cases) {
    const a = engine.multiSyllable(c.query, c.depth, 30);
    assert.equal(a.syllables, c.used, c.query);
    assert.equal(a.querySyllableCount, c.count, c.query);
    const want = stressOfTail(a.queryPhonemes, c.used);
    const matched = a.results.filter((r) => r.matchedSyllables !== undefined);
    assert.ok(matched.length > 0, c.query);
    if (c.expect) assert.ok(words(matched).includes(c.expect), `${c.query}: ${c.expect}`);
    for (const r of matched) {
      assert.equal(r.matchedSyllables, c.used);
      assert.equal(stressOfTail(engine.pronounce(r.word)!.phones, c.used), want, `${c.query} / ${r.word}`);
    }
  }
  // "happiness" (stress on the first of three) does not match "address" pattern words stressed last.
  assert.ok(!words(engine.multiSyllable("happiness", 3, 50).results).includes("caress"));
});

test("a depth deeper than the query gives broader suggestions without a match count", () => {
  const a = engine.multiSyllable("love", 3, 10);
  assert.equal(a.querySyllableCount, 1);
  assert.deepEqual(a.queryPhonemes, ["L", "AH1", "V"]);
  assert.ok(a.results.length > 0 && a.results.every((r) => r.matchedSyllables === undefined));
  assert.ok(words(a.results).includes("glove"));
});

test("syllable counts agree with the dictionary on a sample of its words", () => {
  const entries = Object.entries(readDictionary()).filter(([w]) => /^[a-z]+$/.test(w));
  const sample = entries.filter((_e, i) => i % 397 === 0);
  assert.ok(sample.length > 250);
  for (const [w, ph] of sample) assert.equal(engine.syllables(w), ph.split(" ").filter((p) => /\d$/.test(p)).length, w);
});

test("words missing from the dictionary still get syllables, stress and rhymes", () => {
  const cases: { word: string; syllables: number; rhymesWith: string }[] = [
    { word: "skrimble", syllables: 2, rhymesWith: "nimble" },
    { word: "zoop", syllables: 1, rhymesWith: "loop" },
    { word: "blorptastic", syllables: 3, rhymesWith: "fantastic" },
    { word: "snazzle", syllables: 2, rhymesWith: "dazzle" },
    { word: "yeetification", syllables: 5, rhymesWith: "station" },
  ];
  for (const c of cases) {
    assert.equal(engine.pronounce(c.word)?.source, "rules", c.word);
    assert.equal(engine.syllables(c.word), c.syllables, c.word);
    const r = engine.rhymes(c.word, 100);
    assert.equal(r.source, "rules");
    assert.ok(words(r.perfect).includes(c.rhymesWith), `${c.word} / ${c.rhymesWith}`);
    const pattern = engine.stressPatterns([c.word])[c.word]!;
    assert.equal(pattern.split("-").length, c.syllables);
    assert.equal(pattern.split("-").filter((d) => d === "1").length, 1, `${c.word}: ${pattern}`);
  }
  // With the dictionary switched off even known words go through the rules.
  assert.equal(engine.rhymes("love", 5, { useDictionary: false }).source, "rules");
});

test("unknown or empty input gives empty answers, not errors", () => {
  for (const w of ["", "   ", "123", "!!!"]) {
    const r = engine.rhymes(w, 10);
    assert.deepEqual([r.perfect, r.near, r.assonance], [[], [], []], JSON.stringify(w));
    assert.deepEqual(engine.soundsLike(w, 10), []);
    assert.equal(engine.multiSyllable(w, "auto", 10).results.length, 0);
    assert.deepEqual(engine.complete(w, 8), []);
    assert.deepEqual(engine.synonyms(w), []);
  }
  assert.deepEqual(engine.synonyms("blorptastic"), []);
  assert.deepEqual(engine.wordFamily("blorptastic"), []);
  assert.deepEqual(engine.adjectives("blorptastic"), []);
  assert.deepEqual(engine.associations("blorptastic"), []);
  assert.deepEqual(engine.phrases("blorptastic", 20), []);
});

test("line-end words of a lyric are grouped by rhyme, each group with its own colour", () => {
  const lyric = `[Verse 1]
I walked the city streets tonight
Beneath the orange neon light
My heart was heavy as a stone
And every window burned like fire
With someone else's warm desire
I never felt so far from home
[Chorus]
Take my time, take my hand
Draw the line across the sand`;
  const ends = [...new Set(lyric.split("\n").filter((l) => !l.startsWith("[")).map((l) => l.split(/\s+/).pop()!.toLowerCase()))];
  const groups = engine.lineEndRhymes(ends);
  assert.deepEqual(groups.tonight?.words, ["light", "tonight"]);
  assert.equal(groups.light, groups.tonight);
  assert.deepEqual(groups.fire?.words, ["desire", "fire"]);
  assert.deepEqual(groups.hand?.words, ["hand", "sand"]);
  assert.deepEqual(groups.stone?.words, ["home", "stone"], "a near rhyme (n/m) pairs up when neither has a perfect partner");
  const colours = new Set([groups.tonight, groups.fire, groups.hand, groups.stone].map((g) => g!.color));
  assert.equal(colours.size, 4);
  assert.ok([...colours].every((c) => /^#[0-9a-f]{6}$/.test(c)));
  assert.equal(groups.time, undefined, "a word that rhymes with nothing else has no group");
  assert.notEqual(groups.tonight!.suffixKey, groups.fire!.suffixKey);
});

test("stress patterns per word", () => {
  assert.deepEqual(engine.stressPatterns(["happiness", "tonight", "guitar", "the", "!"]), { happiness: "1-0-0", tonight: "0-1", guitar: "0-1", the: "0" });
});

test("completion ranks words with the prefix by how often they are used", () => {
  const got = engine.complete("lo", 8);
  assert.equal(got.length, 8);
  assert.ok(got.every((w) => w.startsWith("lo") && w !== "lo"));
  assert.ok(got.includes("love") && got.includes("look"));
  assert.ok(got.indexOf("look") < got.indexOf("lose"));
  assert.deepEqual(engine.complete("qzxv", 8), []);
  const heart = engine.complete("Heartb", 3);
  assert.ok(heart.includes("heartbreak") && heart.every((w) => w.startsWith("heartb")), heart.join());
});

test("sounds-like finds words close in sound, not only rhymes", () => {
  const got = words(engine.soundsLike("cat", 30));
  for (const w of ["bat", "cut", "cap"]) assert.ok(got.includes(w), w);
  assert.ok(!got.includes("cat"));
  assert.ok(engine.soundsLike("cat", 30).every((r) => r.rhymeType === "sounds-like"));
  assert.equal(engine.soundsLike("cat", 5).length, 5);
});
