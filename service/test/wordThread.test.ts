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

/** A stand-in thread whose log lines are kept; resolves `until` once a line matches. */
function logged(query = "") {
  const lines: string[] = [];
  const waiters: { re: RegExp; count: number; resolve: () => void }[] = [];
  const log = (line: string) => {
    lines.push(line);
    for (const w of waiters) if (lines.filter((l) => w.re.test(l)).length >= w.count) w.resolve();
  };
  // The thread does not keep the process alive while idle (the service's server does): the timer does here.
  const until = (re: RegExp, count = 1) =>
    new Promise<void>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${re} after 20 s:\n${lines.join("\n")}`)), 20_000);
      waiters.push({ re, count, resolve: () => (clearTimeout(timer), resolve()) });
      log("");
    });
  const thread = new WordThread(new URL(`./fixtures/fakeWordThread.ts${query}`, import.meta.url));
  return { thread, lines, log, until };
}

test("a thread started with the service answers a lookup sent while it loads, once loaded", async () => {
  const { thread, lines, log } = logged("?load=400");
  thread.warm(log);
  const answer = await thread.call("syllables", ["abc"]);
  assert.equal(answer, 3);
  assert.match(lines.find((l) => /ready/.test(l)) ?? "", /word thread ready: engine loaded in 400 ms \(from the install-time index\)/);
  await thread.stop();
});

test("a warm thread that dies is started again before anyone asks, and the next lookup answers", async () => {
  const { thread, lines, log, until } = logged();
  thread.warm(log);
  await until(/word thread ready/);
  await assert.rejects(thread.call("pronounce", ["x"]), (e: unknown) => e instanceof WordLookupError && e.stage === "thread");
  // Loaded again with no lookup waiting for it.
  await until(/word thread ready/, 2);
  assert.ok(lines.some((l) => /the word thread stopped \(exit code 3\); starting it again/.test(l)), lines.join("\n"));
  assert.equal(await thread.call("syllables", ["abcd"]), 4);
  await thread.stop();
});

test("a warm thread that ends before it has loaded is left to the next lookup, not restarted in a loop", async () => {
  const { thread, lines, log } = logged("?dieLoading=1");
  thread.warm(log);
  await new Promise((r) => setTimeout(r, 1500));
  assert.ok(!lines.some((l) => /starting it again/.test(l)), lines.join("\n"));
  // The lookup starts a thread of its own, which fails as the first did.
  await assert.rejects(thread.call("syllables", ["ab"]), (e: unknown) => e instanceof WordLookupError && e.stage === "thread" && /exit code 4/.test(e.message));
});
