// Desktop updates in the real host against a release host on a free loopback
// port, with a signing key made for this run: endpoints in order, release
// documents, refused packages (wrong signature, cut-off download) leaving
// nothing installed, and the whole path a user takes — the banner, its
// progress, the verified package reaching the test build's install seam, and
// the restart.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { makeSigner } from "./minisign.mjs";
import { Driver, TEST_BINARY, byTestId, makeProfile, startAccountService } from "./webdriver.mjs";

const APP_ID = "app.songloft.zez";
const MANIFEST_PATH = "/releases/desktop/latest-linux-x86_64.json";
const PACKAGE_NAME = "songloft-zez_0.2.0_amd64.deb";
const PACKAGE = randomBytes(2 * 1024 * 1024);
const signer = makeSigner();

// The release host: one document and one package, both switchable per test.
async function startReleaseHost() {
  const host = {
    requests: [],
    manifest: null,
    truncate: false,
    // Small pieces with pauses, so a progress bar has time to move.
    pace: { chunk: 64 * 1024, pauseMs: 40 },
  };
  const server = createServer(async (req, res) => {
    host.requests.push(req.url);
    if (req.url === MANIFEST_PATH && host.manifest) {
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify(host.manifest));
    } else if (req.url === `/pkg/${PACKAGE_NAME}`) {
      res.writeHead(200, { "content-type": "application/vnd.debian.binary-package", "content-length": PACKAGE.length });
      const end = host.truncate ? PACKAGE.length / 2 : PACKAGE.length;
      for (let at = 0; at < end; at += host.pace.chunk) {
        res.write(PACKAGE.subarray(at, Math.min(end, at + host.pace.chunk)));
        await sleep(host.pace.pauseMs);
      }
      if (host.truncate) res.destroy();
      else res.end();
    } else {
      res.writeHead(404);
      res.end("not here");
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  host.origin = `http://127.0.0.1:${server.address().port}`;
  host.close = () => new Promise((r) => server.close(r));
  host.release = (fields = {}) => {
    host.manifest = {
      version: "0.2.0",
      notes: "Faster dictation and a calmer metronome.",
      pub_date: "2026-12-01T00:00:00Z",
      url: `${host.origin}/pkg/${PACKAGE_NAME}`,
      signature: signer.sign(PACKAGE),
      downloads: [{ kind: "deb", url: `${host.origin}/download/${PACKAGE_NAME}` }],
      ...fields,
    };
  };
  return host;
}

async function startApp(extraEnv) {
  const profile = makeProfile();
  const installDir = join(profile.root, "installed");
  const driver = await Driver.start({
    ...profile.env,
    SONGLOFT_TEST_UPDATE_PUBLIC_KEY: signer.publicKey,
    SONGLOFT_TEST_UPDATE_INSTALL_DIR: installDir,
    ...extraEnv,
  });
  const session = await driver.newSession(TEST_BINARY);
  await session.waitFor("document.readyState === 'complete' && !!window.songloftHost");
  const log = () => {
    const file = join(profile.env.XDG_STATE_HOME, APP_ID, "logs", "songloft-pro.log");
    return existsSync(file) ? readFileSync(file, "utf8") : "";
  };
  const installed = () => (existsSync(installDir) ? readdirSync(installDir) : []);
  return {
    profile,
    driver,
    session,
    installDir,
    log,
    installed,
    async stop() {
      await session.close().catch(() => {});
      await driver.stop();
      profile.dispose();
    },
  };
}

// Runs a host command in the page and collects the updater's events meanwhile.
async function call(session, name, args = {}) {
  const r = await session.run(
    `(name, args) => {
      const events = [];
      const off = window.songloftHost.listen("updater-download", (e) => events.push(e));
      return window.songloftHost.invoke(name, args).then(
        (value) => ({ value, events }),
        (error) => ({ error, events }),
      ).finally(off);
    }`,
    [name, args],
  );
  if (r.error !== undefined) throw new Error(`the page failed: ${r.error}`);
  return r.value;
}

describe("updates without a service", () => {
  let releases, app;
  before(async () => {
    releases = await startReleaseHost();
    // The service origin is a free port where nothing listens.
    app = await startApp({ SONGLOFT_TEST_RELEASE_HOST: releases.origin });
  });
  after(async () => {
    await app?.stop();
    await releases?.close();
  });

  test("an unreachable first endpoint falls back to the release host", async () => {
    releases.release();
    const { value, error } = await call(app.session, "updater.check", { timeoutMs: 10_000 });
    assert.equal(error, undefined);
    assert.equal(value.version, "0.2.0");
    assert.deepEqual(releases.requests, [MANIFEST_PATH]);
    assert.match(app.log(), /\/api\/desktop\/update\/linux\/x86_64\/0\.1\.5\?bundle=deb: HTTP request failed: /);
  });
});

describe("updates", () => {
  const email = `updates${Date.now()}@example.test`;
  const password = "a long enough password";
  let service, releases, app;

  before(async () => {
    service = await startAccountService({ email, password });
    releases = await startReleaseHost();
    app = await startApp({ SONGLOFT_TEST_SERVICE_ORIGIN: service.origin, SONGLOFT_TEST_RELEASE_HOST: releases.origin });
  });
  after(async () => {
    await app?.stop();
    await releases?.close();
    await service?.stop();
  });

  const check = async () => {
    const { value, error } = await call(app.session, "updater.check", { timeoutMs: 10_000 });
    assert.equal(error, undefined, `check failed: ${error}`);
    return value;
  };

  test("release documents: none newer, notes, a required release, and a manual link only from an allowed origin", async () => {
    releases.release({ version: "0.1.5" });
    assert.equal(await check(), null);
    // The service answers its endpoint with 404, so the release host decided.
    assert.match(app.log(), /bundle=deb: Update check failed: HTTP 404 Not Found/);

    releases.release();
    const offered = await check();
    assert.deepEqual(
      { version: offered.version, body: offered.body, required: offered.required, manual: offered.manualDownloadUrl },
      { version: "0.2.0", body: "Faster dictation and a calmer metronome.", required: false, manual: `${releases.origin}/download/${PACKAGE_NAME}` },
    );
    assert.equal(offered.currentVersion, "0.1.5");

    releases.release({ required: true, downloads: [{ kind: "deb", url: `${service.origin}/download/x.deb` }] });
    const required = await check();
    assert.equal(required.required, true);
    assert.equal(required.manualDownloadUrl, `${service.origin}/download/x.deb`);

    releases.release({ downloads: [{ kind: "deb", url: "https://elsewhere.example/x.deb" }] });
    assert.equal((await check()).manualDownloadUrl, null);
  });

  test("a package that does not match its signature, or arrives cut off, is refused and nothing is installed", async () => {
    releases.pace = { chunk: 256 * 1024, pauseMs: 0 };
    releases.release({ signature: signer.sign(Buffer.concat([PACKAGE, Buffer.from("x")])) });
    await check();
    const forged = await call(app.session, "updater.download_and_install", { version: "0.2.0" });
    assert.equal(forged.error, "Signature verification failed: the package does not match its signature");
    assert.deepEqual(forged.events.at(0), { event: "Started", contentLength: PACKAGE.length });
    assert.deepEqual(forged.events.at(-1), { event: "Finished" });
    assert.equal(forged.events.filter((e) => e.event === "Progress").reduce((n, e) => n + e.chunkLength, 0), PACKAGE.length);
    assert.deepEqual(app.installed(), []);

    releases.release();
    releases.truncate = true;
    await check();
    const cut = await call(app.session, "updater.download_and_install", { version: "0.2.0" });
    assert.match(cut.error, /^Stream error: /);
    assert.equal(cut.events.some((e) => e.event === "Finished"), false);
    assert.deepEqual(app.installed(), []);
    releases.truncate = false;

    // Only the offered version can be installed.
    const other = await call(app.session, "updater.download_and_install", { version: "9.9.9" });
    assert.equal(other.error, "Version 9.9.9 is not the offered update; check for updates again");
    const leftovers = readdirSync(join(app.profile.env.XDG_CACHE_HOME, APP_ID, "updates"));
    assert.deepEqual(leftovers, []);
  });

  test("the banner offers the update, shows its progress, the verified package is installed and the app restarts", async () => {
    releases.pace = { chunk: 64 * 1024, pauseMs: 40 };
    releases.release();
    const s = app.session;
    await s.waitFor(`document.querySelector('${byTestId("account.sign-in")}')`, 30_000);
    await s.fill(byTestId("account.sign-in.email"), email);
    await s.fill(byTestId("account.sign-in.password"), password);
    await s.click(byTestId("account.sign-in.submit"));
    await s.waitFor(`document.querySelector('${byTestId("songs.list")}')`, 30_000);

    // The first check runs ten seconds after the window opens.
    const bannerText = `document.querySelector('${byTestId("updates.banner.text")}')?.textContent`;
    await s.waitFor(`${bannerText} === 'Version 0.2.0 is available'`, 30_000);

    await s.execute(`[...document.querySelectorAll('${byTestId("updates.banner")} button')].find((b) => b.textContent === 'Update now').click();`);
    const seen = [];
    for (const until = Date.now() + 30_000; Date.now() < until && app.installed().length === 0; ) {
      const text = await s.execute(`return ${bannerText} ?? null;`).catch(() => null);
      if (text && seen.at(-1) !== text) seen.push(text);
      await sleep(50);
    }
    const percents = seen.map((t) => /^Downloading update — (\d+)%$/.exec(t)).filter(Boolean).map((m) => Number(m[1]));
    assert.ok(percents.length >= 3, `progress should move: ${JSON.stringify(seen)}`);
    assert.ok(percents.some((p) => p > 0 && p < 100), JSON.stringify(seen));
    assert.deepEqual([...percents].sort((a, b) => a - b), percents, "progress never goes back");

    // Exactly the package that verified reached the install step.
    assert.deepEqual(app.installed(), [PACKAGE_NAME]);
    for (const until = Date.now() + 10_000; Date.now() < until; await sleep(100)) {
      if (readFileSync(join(app.installDir, PACKAGE_NAME)).length === PACKAGE.length) break;
    }
    assert.ok(readFileSync(join(app.installDir, PACKAGE_NAME)).equals(PACKAGE));

    // Then the app restarts itself: the same process starts afresh.
    for (const until = Date.now() + 20_000; Date.now() < until; await sleep(200)) {
      if ((app.log().match(/Songloft Zez 0\.1\.5 starting on linux-/g) ?? []).length >= 2) break;
    }
    const log = app.log();
    assert.match(log, /\[updater\] 0\.2\.0 installed; waiting for the restart/);
    assert.match(log, /\[process\] restarting/);
    assert.equal((log.match(/Songloft Zez 0\.1\.5 starting on linux-/g) ?? []).length, 2);
  });
});
