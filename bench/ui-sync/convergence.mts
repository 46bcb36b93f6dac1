// Long randomised sync run against the real service on loopback: many seeds of
// random edits with lost answers, outages, songs binned on another device and
// restarts. Prints the lost edits (must be 0) and what the run went through.
// Run: service/node_modules/.bin/tsx bench/ui-sync/convergence.mts
//   SONGLOFT_BENCH_SEEDS (50), SONGLOFT_BENCH_STEPS (500), SONGLOFT_BENCH_FIRST_SEED (1),
//   SONGLOFT_BENCH_PG=1 to run the service on a throw-away PostgreSQL cluster.
import '../../ui/account/testing/fakeBrowser';
import { runConvergence, type ConvergenceResult } from '../../ui/account/testing/convergence';
import { startPostgres, type Postgres } from '../../ui/account/testing/postgres';
import { startService } from '../../ui/account/testing/serviceProcess';

const SEEDS = Number(process.env.SONGLOFT_BENCH_SEEDS ?? 50);
const STEPS = Number(process.env.SONGLOFT_BENCH_STEPS ?? 500);
const FIRST = Number(process.env.SONGLOFT_BENCH_FIRST_SEED ?? 1);
const PG = process.env.SONGLOFT_BENCH_PG === '1';

// Refusals and failed pushes are the point of the run; their console lines would bury the figures.
console.warn = () => {};

async function main(): Promise<number> {
  const db: Postgres | null = PG ? await startPostgres() : null;
  // One account per seed: lift the service's per-address registration limit.
  const svc = await startService('http://127.0.0.1', {
    SONGLOFT_REGISTRATIONS_PER_HOUR: '1000000',
    ...(db ? { DATABASE_URL: db.url } : {}),
  });
  const results: ConvergenceResult[] = [];
  const t0 = performance.now();
  try {
    for (let seed = FIRST; seed < FIRST + SEEDS; seed++) {
      const r = await runConvergence(svc, seed, STEPS);
      results.push(r);
      const bad = r.lostEdits.length + r.resurrected.length + r.divergence.length + r.leftInOutbox;
      console.log(
        `[bench ui-sync convergence] seed=${seed} lost=${r.lostEdits.length} resurrected=${r.resurrected.length} ` +
          `diverged=${r.divergence.length} outbox=${r.leftInOutbox} edits=${r.edits} copies=${r.copies} ` +
          `lostAnswers=${r.faults.lostAnswers} partial=${r.faults.partialAnswers} down=${r.faults.down} ` +
          `binned=${r.faults.binnedElsewhere} restarts=${r.faults.restarts}${bad ? ' FAILED' : ''}`,
      );
    }
  } finally {
    await svc.close();
    db?.stop();
  }
  const sum = (f: (r: ConvergenceResult) => number) => results.reduce((a, r) => a + f(r), 0);
  const lost = sum((r) => r.lostEdits.length);
  const other = sum((r) => r.resurrected.length + r.divergence.length + r.leftInOutbox);
  console.log(
    `[bench ui-sync convergence] backend=${PG ? 'PostgreSQL' : 'SQLite'} seeds=${results.length} steps=${STEPS} ` +
      `lost edits=${lost} (anchor: 0) resurrected+diverged+unsent=${other} (anchor: 0) ` +
      `edits=${sum((r) => r.edits)} copies=${sum((r) => r.copies)} lostAnswers=${sum((r) => r.faults.lostAnswers)} ` +
      `partial=${sum((r) => r.faults.partialAnswers)} binned=${sum((r) => r.faults.binnedElsewhere)} restarts=${sum((r) => r.faults.restarts)} ` +
      `time=${((performance.now() - t0) / 1000).toFixed(0)} s`,
  );
  return lost + other === 0 ? 0 : 1;
}

process.exitCode = await main();
