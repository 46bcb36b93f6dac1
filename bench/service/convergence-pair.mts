// The UI's randomised sync run (lost answers, outages, edits from another device, restarts)
// against two service instances over one throw-away PostgreSQL behind a round-robin proxy, so
// consecutive requests of one device land on different instances. Prints lost edits (anchor 0).
// Run: service/node_modules/.bin/tsx bench/service/convergence-pair.mts
//   SONGLOFT_BENCH_SEEDS (50), SONGLOFT_BENCH_STEPS (500), SONGLOFT_BENCH_FIRST_SEED (1)
import '../../ui/account/testing/fakeBrowser.js';
import { runConvergence, type ConvergenceResult } from '../../ui/account/testing/convergence.js';
import { startPostgres } from '../../ui/account/testing/postgres.js';
import { startInstancePair } from '../../service/test/instancePair.js';

const SEEDS = Number(process.env.SONGLOFT_BENCH_SEEDS ?? 50);
const STEPS = Number(process.env.SONGLOFT_BENCH_STEPS ?? 500);
const FIRST = Number(process.env.SONGLOFT_BENCH_FIRST_SEED ?? 1);

// Refusals and failed pushes are the point of the run; their console lines would bury the figures.
console.warn = () => {};

async function main(): Promise<number> {
  const db = await startPostgres();
  const pair = await startInstancePair(db.url, { SONGLOFT_REGISTRATIONS_PER_HOUR: '1000000', SONGLOFT_CORS_ORIGINS: 'http://127.0.0.1' });
  const svc = {
    url: pair.url,
    async register(email: string, password: string) {
      const res = await fetch(`${pair.url}/auth/register`, {
        method: 'POST',
        headers: { 'content-type': 'application/x-www-form-urlencoded' },
        body: new URLSearchParams({ email, password }),
      });
      if (res.status !== 201) throw new Error(`registration failed: ${res.status}`);
    },
  };
  const results: ConvergenceResult[] = [];
  const t0 = performance.now();
  try {
    for (let seed = FIRST; seed < FIRST + SEEDS; seed++) {
      const r = await runConvergence(svc, seed, STEPS);
      results.push(r);
      const bad = r.lostEdits.length + r.resurrected.length + r.divergence.length + r.leftInOutbox;
      console.log(
        `[bench service pair-convergence] seed=${seed} lost=${r.lostEdits.length} resurrected=${r.resurrected.length} ` +
          `diverged=${r.divergence.length} outbox=${r.leftInOutbox} edits=${r.edits} lostAnswers=${r.faults.lostAnswers} ` +
          `partial=${r.faults.partialAnswers} down=${r.faults.down} restarts=${r.faults.restarts}${bad ? ' FAILED' : ''}`,
      );
    }
  } finally {
    await pair.close();
    db.stop();
  }
  const sum = (f: (r: ConvergenceResult) => number) => results.reduce((a, r) => a + f(r), 0);
  const lost = sum((r) => r.lostEdits.length);
  const other = sum((r) => r.resurrected.length + r.divergence.length + r.leftInOutbox);
  console.log(
    `[bench service pair-convergence] two instances, PostgreSQL, seeds=${results.length} steps=${STEPS} ` +
      `lost edits=${lost} (anchor: 0) resurrected+diverged+unsent=${other} (anchor: 0) edits=${sum((r) => r.edits)} ` +
      `requests per instance=${pair.served.join('/')} time=${((performance.now() - t0) / 1000).toFixed(0)} s`,
  );
  return lost + other === 0 ? 0 : 1;
}

process.exitCode = await main();
