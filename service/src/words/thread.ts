import { Worker } from "node:worker_threads";
import type { WordEngine } from "../../words/src/index.js";

export type WordMethod = keyof WordEngine;
export interface WordRequest { id: number; method: WordMethod; args: unknown[] }
export type WordAnswer =
  | { id: number; ok: true; value: unknown }
  | { id: number; ok: false; stage: "load" | "lookup" | "thread"; message: string };

/** A lookup the word thread could not answer; `stage` says whether the engine, the lookup or the thread failed. */
export class WordLookupError extends Error {
  constructor(readonly stage: "load" | "lookup" | "thread", message: string) {
    super(message);
  }
}

/**
 * The service's side of the word thread. Building the engine takes seconds and some lookups
 * take tens of milliseconds; on the request loop either would hold up every other caller.
 * The thread starts with the first lookup and is started again after it stops.
 */
export class WordThread {
  /** `entry`: the thread's module; tests give a stand-in that speaks the same messages. */
  constructor(private readonly entry: URL = new URL("./worker.ts", import.meta.url)) {}

  private worker: Worker | null = null;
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

  private start(): Worker {
    if (this.worker) return this.worker;
    const worker = new Worker(new URL("./boot.mjs", import.meta.url), {
      workerData: { entry: this.entry.href },
    });
    worker.on("message", (a: WordAnswer) => {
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
    worker.on("exit", (code) => failAll(`the word thread stopped (exit code ${code})`));
    // Only a lookup in progress keeps the process alive (listening for messages refs it again).
    worker.unref();
    this.worker = worker;
    return worker;
  }
}
