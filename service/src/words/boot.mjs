// Entry of the word thread. A worker does not inherit the parent's TypeScript loader, so it
// registers one before loading the real entry.
import { workerData } from "node:worker_threads";
import { register } from "tsx/esm/api";

register();
await import(workerData.entry);
