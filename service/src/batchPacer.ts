/**
 * The framework starts every member of a batch in the same turn of the event loop, and a
 * synchronous database driver then keeps the loop busy until the whole batch is through: a long
 * batch would hold up every other request, health checks included. Each member after the first
 * therefore waits for its own turn, one per loop iteration, so pending I/O is served in between.
 */
export class BatchPacer {
  private last: Promise<void> = Promise.resolve();

  turn(index: number): Promise<void> {
    if (index === 0) return Promise.resolve();
    this.last = this.last.then(() => new Promise<void>((resolve) => setImmediate(resolve)));
    return this.last;
  }
}
