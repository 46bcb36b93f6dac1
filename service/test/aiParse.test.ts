import { test } from "node:test";
import assert from "node:assert/strict";
import { normalizeLabels, parseBlock, parseList, parseMetaphors, parseWords } from "../src/ai/parse.js";
import { redactKey } from "../src/ai/client.js";

test("parseList keeps the offered lines and drops the packaging around them", () => {
  const cases: [string, string, number, string[]][] = [
    ["plain lines", "Rain on the glass\nSalt in the air\n", 5, ["Rain on the glass", "Salt in the air"]],
    ["numbered with lead-in and sign-off", "Sure! Here are some options:\n\n1. Rain on the glass\n2) Salt in the air\n\nHope these help!", 5, ["Rain on the glass", "Salt in the air"]],
    ["one numbered item left empty", "1. Rain on the glass\n2. \n3. Salt in the air\n4. Wind in the wires\n5. Dust on the stair", 5, ["Rain on the glass", "Salt in the air", "Wind in the wires", "Dust on the stair"]],
    ["fenced, quoted and bold", "Here you go:\n```text\n- \"Rain on the glass\"\n- **Salt in the air**\n* *Wind in the wires*\n```\nEnjoy!", 5, ["Rain on the glass", "Salt in the air", "Wind in the wires"]],
    ["bullets, CRLF, repeats", "• Rain on the glass\r\n• rain on the glass\r\n• Salt in the air\r\n", 5, ["Rain on the glass", "Salt in the air"]],
    ["cut to the count", "1. a\n2. b\n3. c\n4. d", 2, ["a", "b"]],
    ["a numbered lyric line is not mistaken for the list's number", "1. 99 red balloons drift by", 5, ["99 red balloons drift by"]],
  ];
  for (const [name, text, max, want] of cases) assert.deepEqual(parseList(text, max), want, name);
});

test("parseBlock takes the fenced lyrics or strips lead-ins and sign-offs, keeping inner blank lines once", () => {
  const cases: [string, string, string][] = [
    ["fenced", "Here's a verse for you:\n```\nLine one\nLine two\n```\nLet me know if you want changes.", "Line one\nLine two"],
    ["lead-in, sign-off, extra blank lines", "Sure, here is your song:\n\n[Verse 1]\nA\nB\n\n\n\n[Chorus]\nC\n\nI hope you enjoy it!", "[Verse 1]\nA\nB\n\n[Chorus]\nC"],
    ["nothing to strip", "[Chorus]\nHold on", "[Chorus]\nHold on"],
    ["a label line ending in a colon stays", "Chorus:\nHold on", "Chorus:\nHold on"],
  ];
  for (const [name, text, want] of cases) assert.equal(parseBlock(text), want, name);
});

test("normalizeLabels writes the section labels the editor understands", () => {
  assert.equal(
    normalizeLabels("**Verse 1:**\nA\n\nChorus:\nB\n## Pre-chorus\nC\n(Bridge)\nD\nVerse of my life\n[Outro]"),
    "[Verse 1]\nA\n\n[Chorus]\nB\n[Pre-Chorus]\nC\n[Bridge]\nD\nVerse of my life\n[Outro]",
  );
});

test("parseMetaphors reads JSON, headed lists and mixed lists", () => {
  const cases: [string, string, { metaphors: string[]; similes: string[] }][] = [
    ["fenced JSON", 'Here:\n```json\n{"metaphors": ["love is a lighthouse", ""], "similes": ["love like a slow tide"]}\n```', { metaphors: ["love is a lighthouse"], similes: ["love like a slow tide"] }],
    ["headed lists", "**Metaphors:**\n1. love is a lighthouse\n2. love is a locked door\n\n**Similes:**\n1. love like a slow tide", { metaphors: ["love is a lighthouse", "love is a locked door"], similes: ["love like a slow tide"] }],
    ["one mixed list", "- love is a lighthouse\n- love, as quiet as snow\n- love like a slow tide", { metaphors: ["love is a lighthouse"], similes: ["love, as quiet as snow", "love like a slow tide"] }],
  ];
  for (const [name, text, want] of cases) assert.deepEqual(parseMetaphors(text, 6), want, name);
});

test("parseWords reads comma lists and numbered lists, without the word itself or glosses", () => {
  assert.deepEqual(parseWords("Heart, apart, start., chart, heart", "heart", 10), ["apart", "start", "chart"]);
  assert.deepEqual(parseWords("Here are rhymes:\n1. apart - a near-perfect rhyme\n2. fresh start\n3. a very long phrase that is not a rhyme", "heart", 10), ["apart", "fresh start"]);
  assert.deepEqual(parseWords("a, b, c, d", "x", 2), ["a", "b"]);
});

test("redactKey hides the key and the shortened forms providers echo", () => {
  const key = "sk-live-4f9a8b7c6d5e4f3a2b1c";
  for (const text of [
    `Incorrect API key provided: ${key}.`,
    "Incorrect API key provided: sk-live-4f9a8b**********2b1c.",
    `Bearer ${key.slice(0, 12)}`,
  ]) {
    const out = redactKey(text, key);
    assert.ok(!out.includes(key.slice(0, 12)) && !out.includes("4f9a8b7c"), `${text} -> ${out}`);
  }
});
