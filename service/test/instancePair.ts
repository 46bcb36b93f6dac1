import { spawn, type ChildProcess } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startRoundRobinProxy } from "./roundRobinProxy.js";

const SERVICE_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

export interface Instance {
  url: string;
  dataDir: string;
  stop(): Promise<void>;
  /** Starts it again on the same port and data folder. */
  start(): Promise<void>;
}

/** One service process on a loopback port; `port` 0 takes a free one. */
export async function startInstance(env: NodeJS.ProcessEnv, dataDir: string, port = 0): Promise<Instance> {
  let child: ChildProcess;
  let url = "";
  const launch = (p: number) =>
    new Promise<void>((resolve, reject) => {
      child = spawn(process.execPath, ["--import", "tsx", "src/main.ts"], {
        cwd: SERVICE_DIR,
        env: { ...process.env, ...env, PORT: String(p), SONGLOFT_HOST: "127.0.0.1", SONGLOFT_DATA_DIR: dataDir },
        stdio: ["ignore", "pipe", "pipe"],
      });
      let out = "";
      const timer = setTimeout(() => reject(new Error(`the service did not start: ${out}`)), 60_000);
      child.stdout!.on("data", (d: Buffer) => {
        out += d.toString();
        const m = /listening on (http:\/\/\S+)/.exec(out);
        if (m && !url.endsWith(m[1]!)) {
          clearTimeout(timer);
          url = m[1]!;
          resolve();
        }
      });
      child.stderr!.on("data", (d: Buffer) => (out += d.toString()));
      child.once("exit", (code) => {
        clearTimeout(timer);
        reject(new Error(`the service exited (${code}): ${out}`));
      });
    });
  await launch(port);
  const boundPort = Number(new URL(url).port);
  let running = true;
  return {
    get url() {
      return url;
    },
    dataDir,
    async stop() {
      if (!running) return;
      running = false;
      const exited = new Promise<void>((r) => child.once("exit", () => r()));
      child.kill("SIGTERM");
      await exited;
    },
    async start() {
      if (running) return;
      url = "";
      await launch(boundPort);
      running = true;
    },
  };
}

export interface InstancePair {
  /** The proxy's origin: requests through it alternate between the instances. */
  url: string;
  instances: [Instance, Instance];
  /** Requests each instance answered through the proxy. */
  served: number[];
  close(): Promise<void>;
}

/**
 * Two service processes over one database, each with its own data folder (nothing on disk is
 * shared, as on two machines), behind a round-robin proxy that the links they hand out name.
 */
export async function startInstancePair(databaseUrl: string, env: NodeJS.ProcessEnv = {}): Promise<InstancePair> {
  const upstreams: string[] = [];
  const proxy = await startRoundRobinProxy(() => upstreams);
  const instances: Instance[] = [];
  try {
    for (let i = 0; i < 2; i++) {
      const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "songloft-svc-"));
      const inst = await startInstance({ ...env, DATABASE_URL: databaseUrl, SONGLOFT_PUBLIC_ORIGIN: proxy.url }, dataDir);
      instances.push(inst);
      upstreams.push(inst.url);
    }
  } catch (e) {
    await proxy.close();
    for (const inst of instances) await inst.stop();
    throw e;
  }
  return {
    url: proxy.url,
    instances: instances as [Instance, Instance],
    served: proxy.served,
    async close() {
      await proxy.close();
      for (const inst of instances) {
        await inst.stop();
        fs.rmSync(inst.dataDir, { recursive: true, force: true });
      }
    },
  };
}
