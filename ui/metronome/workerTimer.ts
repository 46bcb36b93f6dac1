// The pass timer used in the app: a worker-driven one-shot, falling back to the
// page's own timer where workers are unavailable (tests, a refused worker).
import { windowTimer, type PassTimer } from './engine';

export function workerTimer(): PassTimer {
  const fallback = windowTimer();
  let worker: Worker | null = null;
  try {
    worker = new Worker(new URL('./tickWorker.ts', import.meta.url), { type: 'module', name: 'metronome-ticks' });
  } catch (e) {
    console.warn('[Metronome] no worker for the scheduler timer; background tabs may drop clicks', e);
    return fallback;
  }
  const w = worker;
  let broken = false;
  let fn: (() => void) | null = null;
  let pendingMs = 0;
  w.onmessage = () => {
    const f = fn;
    fn = null;
    f?.();
  };
  // A worker that fails to load would leave the scheduler waiting for ever: hand over to the page's timer.
  w.onerror = (e) => {
    console.warn('[Metronome] scheduler worker failed; using the page timer', e.message);
    broken = true;
    w.terminate();
    if (fn) fallback.schedule(fn, pendingMs);
    fn = null;
  };
  return {
    schedule(next, ms) {
      if (broken) return fallback.schedule(next, ms);
      fn = next;
      pendingMs = ms;
      w.postMessage({ after: ms });
    },
    cancel() {
      fallback.cancel();
      fn = null;
      if (!broken) w.postMessage('cancel');
    },
    dispose() {
      fallback.cancel();
      fn = null;
      w.terminate();
    },
  };
}
