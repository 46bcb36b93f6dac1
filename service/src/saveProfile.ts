// Where a save's time goes, for the load benchmark: with SONGLOFT_PROFILE_SAVES=1 the stages of
// every save are timed (wall time, so waits on the database or on other requests count) and the
// totals are printed when the service stops. Off, a stage costs one branch.

const enabled = process.env.SONGLOFT_PROFILE_SAVES === "1";
const totals = new Map<string, { n: number; ms: number }>();

export const profiling = enabled;

export function addStage(name: string, ms: number): void {
  const t = totals.get(name) ?? { n: 0, ms: 0 };
  t.n++;
  t.ms += ms;
  totals.set(name, t);
}

export async function stage<T>(name: string, work: () => Promise<T>): Promise<T> {
  if (!enabled) return work();
  const t0 = performance.now();
  try {
    return await work();
  } finally {
    addStage(name, performance.now() - t0);
  }
}

/** One line per stage, in the order first seen: count, mean and total milliseconds. */
export function profileReport(): string[] {
  const whole = totals.get("save")?.ms ?? 0;
  return [...totals].map(
    ([name, t]) =>
      `[save profile] ${name.padEnd(22)} n=${String(t.n).padStart(7)}  mean ${(t.ms / t.n).toFixed(3).padStart(8)} ms  total ${(t.ms / 1000).toFixed(2).padStart(8)} s` +
      (whole && name !== "save" ? `  (${((100 * t.ms) / whole).toFixed(1)}% of save)` : ""),
  );
}
