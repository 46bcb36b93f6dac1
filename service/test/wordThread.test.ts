import { test } from "node:test";
import assert from "node:assert/strict";
import { WordThread, WordLookupError } from "../src/words/thread.js";

const fake = () => new WordThread(new URL("./fixtures/fakeWordThread.ts", import.meta.url));
// The stand-in reads a second argument as a delay; the engine's own signature has none.
const slowly = (word: string, ms: number) => [word, ms] as unknown as [string];

test("answers reach their own callers, whatever order they come back in", async () => {
  const thread = fake();
  const answers = await Promise.all([thread.call("syllables", slowly("abcdef", 60)), thread.call("syllables", slowly("ab", 0)), thread.call("syllables", ["abcd"])]);
  assert.deepEqual(answers, [6, 2, 4]);
});

test("a failing lookup is reported as such and the thread goes on serving", async () => {
  const thread = fake();
  await assert.rejects(thread.call("complete", ["x", 5]), (e: unknown) => e instanceof WordLookupError && e.stage === "lookup" && e.message === "no completions today");
  assert.equal(await thread.call("syllables", ["abc"]), 3);
});

test("a thread that dies fails the lookups it held, and the next lookup starts a new one", async () => {
  const thread = fake();
  assert.equal(await thread.call("syllables", ["ab"]), 2);
  const held = thread.call("syllables", slowly("abcdef", 2000));
  const dying = thread.call("pronounce", ["x"]);
  for (const p of [held, dying]) {
    await assert.rejects(p, (e: unknown) => e instanceof WordLookupError && e.stage === "thread" && /exit code 3/.test(e.message));
  }
  assert.equal(await thread.call("syllables", ["abcde"]), 5);
});
