// Where the service's CPU goes under the load check, from the profile node writes with
// --cpu-prof: time by package (our own files by name), the busiest functions, and the share left
// once idle time is set aside. Samples taken while the process waited to be scheduled again
// land in the system call it was in (mostly socket writes): on a machine shared with the
// database and the load's client those are time lost to the others, not work.
//
//   BENCH_SERVER_NODE_ARGS="--cpu-prof --cpu-prof-dir=/tmp/prof" SETUPS=sqlite npm --prefix service run bench
//   node --import tsx bench/service/cpu-profile.mts /tmp/prof/CPU.*.cpuprofile [saves]
//
// With the number of saves the run made, each line also gives milliseconds per save.
import fs from "node:fs";

interface Node {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number };
  children?: number[];
}
interface Profile {
  nodes: Node[];
  samples: number[];
  timeDeltas: number[];
}

const [file, savesArg] = process.argv.slice(2);
if (!file) {
  console.error("usage: cpu-profile.mts FILE.cpuprofile [saves]");
  process.exit(2);
}
const saves = savesArg ? Number(savesArg) : null;
const profile = JSON.parse(fs.readFileSync(file, "utf8")) as Profile;
const byId = new Map(profile.nodes.map((n) => [n.id, n]));

function place(url: string): string {
  if (!url) return "(native)";
  const pkg = /node_modules\/((?:@[^/]+\/)?[^/]+)/.exec(url);
  if (pkg) return pkg[1]!;
  if (url.startsWith("node:")) return "node internals";
  const own = url.indexOf("/service/src/");
  return own >= 0 ? url.slice(own + "/service/".length) : url;
}

const micros = new Map<number, number>();
profile.samples.forEach((id, i) => micros.set(id, (micros.get(id) ?? 0) + (profile.timeDeltas[i] ?? 0)));

const byPlace = new Map<string, number>();
const byFunction = new Map<string, number>();
let total = 0;
let idle = 0;
let waits = 0;
for (const [id, us] of micros) {
  const { functionName, url, lineNumber } = byId.get(id)!.callFrame;
  total += us;
  if (functionName === "(idle)") {
    idle += us;
    continue;
  }
  if (!url && (functionName === "writev" || functionName === "writeBuffer" || functionName === "writeUtf8String")) waits += us;
  const where = place(url);
  const label = url ? where : functionName;
  byPlace.set(label, (byPlace.get(label) ?? 0) + us);
  const fn = `${functionName || "(anonymous)"} ${where}${url ? `:${lineNumber + 1}` : ""}`;
  byFunction.set(fn, (byFunction.get(fn) ?? 0) + us);
}

const busy = total - idle;
const row = (label: string, us: number) =>
  `${(us / 1000).toFixed(0).padStart(8)} ms ${((100 * us) / busy).toFixed(1).padStart(5)}% of busy` +
  (saves ? ` ${(us / 1000 / saves).toFixed(3).padStart(7)} ms/save` : "") +
  `  ${label}`;
const top = (m: Map<string, number>, n: number) =>
  [...m].sort((a, b) => b[1] - a[1]).slice(0, n).map(([k, v]) => row(k, v));

console.log(`[cpu profile] ${(total / 1000).toFixed(0)} ms sampled, ${(idle / 1000).toFixed(0)} ms idle, ${(busy / 1000).toFixed(0)} ms busy`);
console.log(row("of which in socket writes (mostly waiting to run again)", waits));
console.log("[cpu profile] by package (self time):");
for (const line of top(byPlace, 25)) console.log(line);
console.log("[cpu profile] busiest functions (self time):");
for (const line of top(byFunction, 25)) console.log(line);
