// Wakes the scheduler from a worker: a background tab throttles the page's own
// timers to about once a second, which is longer than the look-ahead window,
// while a dedicated worker's timers keep their period.
let pending: ReturnType<typeof setTimeout> | undefined;

self.onmessage = (e: MessageEvent<{ after: number } | 'cancel'>) => {
  if (pending !== undefined) clearTimeout(pending);
  pending = undefined;
  if (e.data === 'cancel') return;
  pending = setTimeout(() => {
    pending = undefined;
    (self as unknown as Worker).postMessage('wake');
  }, e.data.after);
};
