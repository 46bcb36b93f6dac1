// The word thread: builds the word engine as soon as it starts and answers lookups, one at a
// time, so that neither the engine's load nor a long lookup holds up the service's requests.
// Lookups sent while it loads wait in the thread's queue.
import { parentPort } from "node:worker_threads";
import { createWordEngine, type WordEngine } from "../../words/src/index.js";
import type { WordRequest, WordAnswer, WordThreadNotice } from "./thread.js";

let engine: WordEngine | null = null;
let loadError: string | null = null;

function load(): void {
  const started = performance.now();
  try {
    let from: "table" | "memory" = "table";
    try {
      engine = createWordEngine({ lexicon: "file" });
    } catch {
      // No current index file: built here instead, in seconds and a few hundred MB.
      from = "memory";
      engine = createWordEngine({ lexicon: "memory" });
    }
    loadError = null;
    parentPort!.postMessage({ notice: "ready", from, ms: Math.round(performance.now() - started) } satisfies WordThreadNotice);
  } catch (e) {
    loadError = e instanceof Error ? e.message : String(e);
    parentPort!.postMessage({ notice: "loadFailed", message: loadError } satisfies WordThreadNotice);
  }
}

load();

parentPort!.on("message", ({ id, method, args }: WordRequest) => {
  // A failed load is not kept: each request tries it again.
  if (!engine) load();
  if (!engine) {
    parentPort!.postMessage({ id, ok: false, stage: "load", message: loadError ?? "the word engine did not load" } satisfies WordAnswer);
    return;
  }
  let answer: WordAnswer;
  try {
    const value = (engine[method] as (...a: unknown[]) => unknown)(...args);
    answer = { id, ok: true, value };
  } catch (e) {
    answer = { id, ok: false, stage: "lookup", message: e instanceof Error ? (e.stack ?? e.message) : String(e) };
  }
  parentPort!.postMessage(answer);
});
