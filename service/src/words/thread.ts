import { Worker } from "node:worker_threads";
import type { WordEngine } from "../../words/src/index.js";

export type WordMethod = keyof WordEngine;
export interface WordRequest { id: number; method: WordMethod; args: unknown[] }
export type WordAnswer =
  | { id: number; ok: true; value: unknown }
  | { id: number; ok: false; stage: "load" | "lookup" | "thread"; message: string };
/** What the thread says of itself once it has tried to load the engine. */
export type WordThreadNotice =
  | { notice: "ready"; from: "table" | "memory"; ms: number }
  | { notice: "loadFailed"; message: string };

/** Set in the compiled service: where its word thread's bundle is, from the service's own. */
declare const SONGLOFT_WORD_THREAD_ENTRY: string | undefined;
const defaultEntry =
  typeof SONGLOFT_WORD_THREAD_ENTRY !== "undefined"
    ? new URL(SONGLOFT_WORD_THREAD_ENTRY, import.meta.url)
    : new URL("./worker.ts", import.meta.url);

/** A lookup the word thread could not answer; `stage` says whether the engine, the lookup or the thread failed. */
export class WordLookupError extends Error {
  constructor(readonly stage: "load" | "lookup" | "thread", message: string) {
    super(message);
  }
}

/**
 * The service's side of the word thread. Loading the engine and some lookups take tens of
 * milliseconds, and starting a thread more; on the request loop any of them would hold up every
 * other caller. The thread starts with the first lookup, or ahead of it with `warm()`; lookups
 * sent while it loads wait for it. One that stops is started again: at once when it was warm
 * and had loaded, otherwise by the next lookup (so a thread that cannot load does not spin).
 */
export class WordThread {
  /** `entry`: the thread's module; tests give a stand-in that speaks the same messages. */
  constructor(private readonly entry: URL = defaultEntry) {}

  private worker: Worker | null = null;
  private keepWarm = false;
  private log: (line: string) => void = () => {};
  private readonly pending = new Map<number, { worker: Worker; resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  private nextId = 1;
  /** Lookups in progress per thread: only those keep the process alive. */
  private readonly inFlight = new Map<Worker, number>();

  private track(worker: Worker, delta: number): void {
    const n = (this.inFlight.get(worker) ?? 0) + delta;
    if (n > 0) this.inFlight.set(worker, n);
    else this.inFlight.delete(worker);
    if (n > 0 && n === delta) worker.ref();
    if (n <= 0) worker.unref();
  }

  call<M extends WordMethod>(method: M, args: Parameters<WordEngine[M]>): Promise<ReturnType<WordEngine[M]>> {
    const worker = this.start();
    return new Promise((resolve, reject) => {
      const id = this.nextId++;
      this.pending.set(id, { worker, resolve: resolve as (v: unknown) => void, reject });
      this.track(worker, 1);
      worker.postMessage({ id, method, args } satisfies WordRequest);
    });
  }

  /** Starts the thread now, so the first lookup finds the engine loaded, and keeps one running. */
  warm(log?: (line: string) => void): void {
    if (log) this.log = log;
    this.keepWarm = true;
    this.start();
  }

  /** Ends the thread and any lookups it held; the next lookup starts a new one. */
  async stop(): Promise<void> {
    this.keepWarm = false;
    await this.worker?.terminate();
  }

  private start(): Worker {
    if (this.worker) return this.worker;
    // The TypeScript form runs through a loader, which a thread does not inherit; the compiled
    // thread is plain JavaScript.
    const worker = this.entry.pathname.endsWith(".ts")
      ? new Worker(new URL("./boot.mjs", import.meta.url), { workerData: { entry: this.entry.href } })
      : new Worker(this.entry);
    let loaded = false;
    worker.on("message", (a: WordAnswer | WordThreadNotice) => {
      if ("notice" in a) {
        if (a.notice === "ready") {
          loaded = true;
          this.log(`[words] word thread ready: engine loaded in ${a.ms} ms (${a.from === "table" ? "from the install-time index" : "built in memory: the index files are missing or stale"})`);
        } else this.log(`[words] the word data could not be loaded: ${a.message}`);
        return;
      }
      const waiting = this.pending.get(a.id);
      if (!waiting) return;
      this.pending.delete(a.id);
      this.track(worker, -1);
      if (a.ok) waiting.resolve(a.value);
      else waiting.reject(new WordLookupError(a.stage, a.message));
    });
    const failAll = (message: string) => {
      if (this.worker === worker) this.worker = null;
      for (const [id, waiting] of this.pending) {
        if (waiting.worker !== worker) continue;
        this.pending.delete(id);
        this.track(worker, -1);
        waiting.reject(new WordLookupError("thread", message));
      }
    };
    worker.on("error", (e) => failAll(`the word thread failed: ${e.message}`));
    worker.on("exit", (code) => {
      failAll(`the word thread stopped (exit code ${code})`);
      if (!this.keepWarm || !loaded || this.worker) return;
      this.log(`[words] the word thread stopped (exit code ${code}); starting it again`);
      this.start();
    });
    // Only a lookup in progress keeps the process alive (listening for messages refs it again).
    worker.unref();
    this.worker = worker;
    return worker;
  }
}
