import { loadConfig } from "./config.js";
import { startService } from "./http/server.js";
import { profileReport, profiling } from "./saveProfile.js";
import { startWordThread } from "./routers/wordLookup.js";

const config = loadConfig();
const service = await startService(config);
console.log(`[service] listening on ${service.url} (${service.deps.dialect}; data in ${config.dataDir})`);
// Not before listening: on a busy machine the engine's load held the start back by a few hundred
// milliseconds. From here it loads on its own thread while the first requests (a sign-in) are
// answered, so the first lookup finds it ready.
startWordThread((line) => console.log(line));

let stopping = false;
for (const signal of ["SIGINT", "SIGTERM"] as const) {
  process.on(signal, () => {
    if (stopping) return;
    stopping = true;
    console.log(`[service] ${signal}: stopping`);
    if (profiling) for (const line of profileReport()) console.log(line);
    service.close().then(
      () => process.exit(0),
      (e) => {
        console.error(e);
        process.exit(1);
      },
    );
  });
}
