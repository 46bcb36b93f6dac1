import type { TRPCRequestInfo } from "@trpc/server/http";

/**
 * The framework starts every member of a batched request at once, so an update and a delete
 * of the same song sent in that order could reach the database the other way round. Clients
 * send their queued changes as one batch and rely on the service applying them as queued:
 * each mutation therefore waits until the mutations before it in the batch have finished,
 * whether they succeeded or failed. Queries never wait.
 */
export class BatchOrder {
  private readonly finished: Promise<void>[];
  private readonly finish: (() => void)[] = [];

  constructor(info: Pick<TRPCRequestInfo, "calls"> | undefined) {
    const calls = info?.calls ?? [];
    this.finished = calls.map((call, i) => {
      // A member the framework refuses before it runs (unknown procedure) never reaches us.
      if (call.procedure?._def.type !== "mutation") return Promise.resolve();
      return new Promise<void>((resolve) => (this.finish[i] = resolve));
    });
  }

  /** Runs the batch's `index`-th member once every earlier mutation of the batch is done. */
  async inTurn<T>(index: number, run: () => Promise<T>): Promise<T> {
    const own = this.finish[index];
    if (!own) return run();
    await Promise.all(this.finished.slice(0, index));
    try {
      return await run();
    } finally {
      own();
    }
  }
}
