// The word thread: builds the word engine on the first request and answers lookups, one at a
// time, so that neither the engine's load nor a long lookup holds up the service's requests.
import { parentPort } from "node:worker_threads";
import { createWordEngine, type WordEngine } from "../../words/src/index.js";
import type { WordRequest, WordAnswer } from "./thread.js";

let engine: WordEngine | null = null;

parentPort!.on("message", ({ id, method, args }: WordRequest) => {
  let answer: WordAnswer;
  try {
    engine ??= createWordEngine();
  } catch (e) {
    // Not kept: the next request tries the load again.
    parentPort!.postMessage({ id, ok: false, stage: "load", message: e instanceof Error ? e.message : String(e) } satisfies WordAnswer);
    return;
  }
  try {
    const value = (engine[method] as (...a: unknown[]) => unknown)(...args);
    answer = { id, ok: true, value };
  } catch (e) {
    answer = { id, ok: false, stage: "lookup", message: e instanceof Error ? (e.stack ?? e.message) : String(e) };
  }
  parentPort!.postMessage(answer);
});
