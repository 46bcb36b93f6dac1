// A small WebDriver client over plain HTTP for driving the real desktop host
// through WebKitWebDriver. Each session gets its own driver process and its
// own per-user directories, so tests never share state by accident.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

const SCRIPT_TIMEOUT_MS = 120_000;

export const ROOT = resolve(import.meta.dirname, "../..");
export const TEST_BINARY = join(ROOT, "build/test/songloft-zez");
export const RELEASE_BINARY = join(ROOT, "build/release/songloft-zez");

export const byTestId = (id) => `[data-testid="${id}"]`;

// The real service on a free loopback port with a scratch data folder and
// one registered account; `stop` ends it and removes the folder.
export async function startAccountService({ email, password }) {
  const port = await freePort();
  const dataDir = mkdtempSync(join(tmpdir(), "songloft-desktop-service-"));
  const child = await new Promise((resolvePromise, reject) => {
    const proc = spawn(join(ROOT, "service/node_modules/.bin/tsx"), ["src/main.ts"], {
      cwd: join(ROOT, "service"),
      env: { ...process.env, PORT: String(port), SONGLOFT_HOST: "127.0.0.1", SONGLOFT_DATA_DIR: dataDir },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let out = "";
    const timer = setTimeout(() => reject(new Error(`service did not start:\n${out}`)), 30_000);
    proc.stdout.on("data", (d) => {
      out += d.toString();
      if (/listening on /.test(out)) {
        clearTimeout(timer);
        resolvePromise(proc);
      }
    });
    proc.stderr.on("data", (d) => (out += d.toString()));
    proc.once("exit", (code) => reject(new Error(`service exited with ${code}:\n${out}`)));
  });
  const origin = `http://127.0.0.1:${port}`;
  const r = await fetch(`${origin}/auth/register`, {
    method: "POST",
    headers: { "content-type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({ email, password }).toString(),
  });
  if (r.status !== 201) throw new Error(`registering failed with ${r.status}: ${await r.text()}`);
  return {
    port,
    origin,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise((r2) => child.once("exit", r2));
        child.kill("SIGTERM");
        await exited;
      }
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

export function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.unref();
    srv.on("error", rej);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

// A scratch home with XDG directories; kept across sessions when reused.
export function makeProfile() {
  const root = mkdtempSync(join(tmpdir(), "songloft-e2e-"));
  return {
    root,
    env: {
      HOME: root,
      XDG_DATA_HOME: join(root, "data"),
      XDG_STATE_HOME: join(root, "state"),
      XDG_CACHE_HOME: join(root, "cache"),
      XDG_CONFIG_HOME: join(root, "config"),
    },
    dispose() {
      killProcessesUsing(root);
      rmSync(root, { recursive: true, force: true });
    },
  };
}

// Apps that a driver started are not always stopped with it (a refused
// session leaves its browser behind); anything whose environment points at
// the profile is ours to end.
export function killProcessesUsing(root) {
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    if (Number(pid) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${pid}/environ`, "latin1").includes(`HOME=${root}\0`)) process.kill(Number(pid), "SIGKILL");
    } catch {}
  }
}

export class Driver {
  // The test binary looks for the service at SONGLOFT_TEST_SERVICE_ORIGIN. A
  // suite that runs one passes its origin; the others get a free port where
  // nothing answers, so whatever else listens on the default port never does.
  static async start(env) {
    const serviceOrigin = env.SONGLOFT_TEST_SERVICE_ORIGIN ?? `http://127.0.0.1:${await freePort()}`;
    const port = await freePort();
    const proc = spawn("WebKitWebDriver", [`--port=${port}`], {
      env: { ...process.env, NO_AT_BRIDGE: "1", ...env, SONGLOFT_TEST_SERVICE_ORIGIN: serviceOrigin },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let output = "";
    proc.stdout.on("data", (d) => (output += d));
    proc.stderr.on("data", (d) => (output += d));
    const driver = new Driver(proc, `http://127.0.0.1:${port}`, () => output, serviceOrigin);
    for (let i = 0; i < 100; i++) {
      try {
        const r = await fetch(`${driver.url}/status`);
        if (r.ok) return driver;
      } catch {}
      await sleep(100);
    }
    proc.kill("SIGKILL");
    throw new Error(`WebKitWebDriver did not start:\n${output}`);
  }

  constructor(proc, url, output, serviceOrigin) {
    this.proc = proc;
    this.url = url;
    this.output = output;
    this.serviceOrigin = serviceOrigin;
  }

  async request(method, path, body, timeoutMs = SCRIPT_TIMEOUT_MS + 30_000) {
    const r = await fetch(`${this.url}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
    const json = await r.json();
    if (!r.ok) {
      const e = new Error(`WebDriver ${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
      e.webdriver = json.value;
      throw e;
    }
    return json.value;
  }

  async newSession(binary, timeoutMs = 60_000) {
    const value = await this.request(
      "POST",
      "/session",
      {
        capabilities: {
          alwaysMatch: {
            "webkitgtk:browserOptions": { binary, args: [] },
            // Transcribing with the random-weight model runs to the token
            // limit; on a busy machine that outlasts the 30 s default.
            timeouts: { script: SCRIPT_TIMEOUT_MS },
          },
        },
      },
      timeoutMs,
    );
    return new Session(this, value.sessionId);
  }

  async stop() {
    if (this.proc.exitCode === null) {
      this.proc.kill("SIGTERM");
      await Promise.race([new Promise((r) => this.proc.once("exit", r)), sleep(5000)]);
      if (this.proc.exitCode === null) this.proc.kill("SIGKILL");
    }
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  cmd(method, path, body, timeoutMs) {
    return this.driver.request(method, `/session/${this.id}${path}`, body, timeoutMs);
  }

  execute(script, args = []) {
    return this.cmd("POST", "/execute/sync", { script, args });
  }

  // Runs `body` (an async function's source text taking no arguments) in the
  // page and returns what it resolves to, or {error} when it throws.
  run(body, args = []) {
    const script = `const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      Promise.resolve().then(() => (${body})(...args)).then(
        (value) => done({ value }),
        (e) => done({ error: typeof e === "string" ? e : String(e && e.message || e), type: typeof e }));`;
    return this.cmd("POST", "/execute/async", { script, args });
  }

  // window.songloftHost.invoke in the page; {value} or {error, type}.
  invoke(name, args) {
    return this.run("(name, args) => window.songloftHost.invoke(name, args)", [name, args]);
  }

  // React listens for input events; the value must go through the native setter.
  fill(selector, value) {
    return this.run(
      `async (selector, value) => {
        const el = document.querySelector(selector);
        const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
        Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
        el.dispatchEvent(new Event("input", { bubbles: true }));
      }`,
      [selector, value],
    );
  }

  click(selector) {
    return this.execute(`document.querySelector(${JSON.stringify(selector)}).click();`);
  }

  navigate(url) {
    return this.cmd("POST", "/url", { url });
  }

  async waitFor(predicateSource, timeoutMs = 20_000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const ok = await this.execute(`return !!(${predicateSource});`);
      if (ok) return;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${predicateSource}`);
      await sleep(100);
    }
  }

  screenshot() {
    return this.cmd("GET", "/screenshot");
  }

  close() {
    return this.cmd("DELETE", "", undefined, 30_000).catch(() => {});
  }
}
