// The speech-model panel of Settings in the real host: a model downloaded
// from an HTTPS server on loopback (its certificate made here and trusted only
// by this test build), the progress bar moving as the bytes arrive, the file
// verified and listed as ready; a model the server does not have shows the
// host's own error text under its row.
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { Driver, ROOT, TEST_BINARY, byTestId, makeProfile, startAccountService } from "./webdriver.mjs";

const APP_ID = "app.songloft.zez";
const REVISION = "5359861c739e955e79d9a303bcbc70fb988958b1";
// The catalogue's exact size for the tiny English model, so the listing takes the file as complete.
const TINY_SIZE = 77_704_715;
const email = `models${Date.now()}@example.test`;
const password = "a long enough password";

// Content of our own (the published weights are not available here); its
// digest goes to the test build in place of the published one.
const block = randomBytes(1 << 20);
const body = Buffer.alloc(TINY_SIZE);
for (let at = 0; at < TINY_SIZE; at += block.length) block.copy(body, at);
const digest = createHash("sha256").update(body).digest("hex");

let service, profile, driver, session, server;
before(async () => {
  profile = makeProfile();
  const key = join(profile.root, "key.pem");
  const cert = join(profile.root, "cert.pem");
  execFileSync("openssl", [
    "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "1",
    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert,
  ], { stdio: "ignore" });
  server = createServer({ key: readFileSync(key), cert: readFileSync(cert) }, async (req, res) => {
    if (req.url !== `/repo/resolve/${REVISION}/ggml-tiny.en.bin`) {
      res.writeHead(404);
      res.end("not here");
      return;
    }
    // Paced, so the page has time to draw the bar between chunks.
    res.writeHead(200, { "content-type": "application/octet-stream", "content-length": String(TINY_SIZE) });
    const step = 2 << 20;
    for (let at = 0; at < TINY_SIZE; at += step) {
      if (!res.write(body.subarray(at, Math.min(TINY_SIZE, at + step)))) await new Promise((r) => res.once("drain", r));
      await new Promise((r) => setTimeout(r, 40));
    }
    res.end();
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));

  service = await startAccountService({ email, password });
  driver = await Driver.start({
    ...profile.env,
    SONGLOFT_TEST_SERVICE_ORIGIN: service.origin,
    SONGLOFT_TEST_MODEL_HOST: `https://127.0.0.1:${server.address().port}/repo`,
    SONGLOFT_TEST_CA_BUNDLE: cert,
    SONGLOFT_TEST_MODEL_DIGESTS: `ggml-tiny.en.bin=${digest}`,
  });
  session = await driver.newSession(process.env.SONGLOFT_DESKTOP_BINARY ?? TEST_BINARY);
});

after(async () => {
  await session?.close();
  await driver?.stop();
  server?.close();
  profile?.dispose();
  await service?.stop();
});

const row = (name) => `document.querySelector('${byTestId("settings.models")} [data-model="${name}"]')`;

test("a model downloads through the panel with a moving bar, is verified and listed as ready; a missing one shows the host's error", async () => {
  await session.waitFor(`document.querySelector('${byTestId("account.sign-in")}')`, 30_000);
  await session.fill(byTestId("account.sign-in.email"), email);
  await session.fill(byTestId("account.sign-in.password"), password);
  await session.click(byTestId("account.sign-in.submit"));
  await session.waitFor(`document.querySelector('${byTestId("songs.list")}')`, 30_000);

  await session.click(byTestId("shell.settings.open"));
  await session.waitFor(`document.querySelector('${byTestId("settings.category.recording")}')`, 15_000);
  await session.click(byTestId("settings.category.recording"));
  await session.waitFor(`${row("ggml-tiny.en.bin")}?.dataset.state === 'idle'`);
  // The hardware row answers from the host.
  await session.waitFor(`document.querySelector('${byTestId("settings.hardware")}')?.textContent.includes('CPU cores available.')`);
  assert.match(await session.execute(`return document.querySelector('${byTestId("settings.hardware")}').textContent`), /^CPU Only\d+ CPU cores available\. No GPU acceleration detected\. Transcription runs on CPU\.$/);

  // Every width the bar takes is written down in the page as it is drawn.
  await session.execute(`
    window.__widths = [];
    window.__states = [];
    const panel = document.querySelector('${byTestId("settings.models")}');
    new MutationObserver(() => {
      const r = panel.querySelector('[data-model="ggml-tiny.en.bin"]');
      const fill = r?.querySelector('.model-progress-fill');
      if (fill && window.__widths.at(-1) !== fill.style.width) window.__widths.push(fill.style.width);
      if (r && window.__states.at(-1) !== r.dataset.state) window.__states.push(r.dataset.state);
    }).observe(panel, { subtree: true, childList: true, attributes: true });
    ${row("ggml-tiny.en.bin")}.scrollIntoView();`);
  await session.execute(`${row("ggml-tiny.en.bin")}.querySelector('.model-download-btn').click();`);
  await session.waitFor(`${row("ggml-tiny.en.bin")}?.dataset.state === 'done'`, 120_000);

  const widths = await session.execute("return window.__widths");
  const states = await session.execute("return window.__states");
  assert.ok(new Set(widths).size >= 3, `bar widths seen: ${widths.join(" ")}`);
  const percents = widths.map((w) => Number.parseFloat(w));
  assert.deepEqual([...percents].sort((a, b) => a - b), percents, "the bar only grows");
  assert.equal(percents.at(-1), 100);
  assert.deepEqual(states.filter((s, i) => s !== states[i - 1]), ["downloading", "verifying", "done"]);
  assert.match(await session.execute(`return ${row("ggml-tiny.en.bin")}.querySelector('.model-action').textContent`), /Downloaded/);

  // What the panel shows is what the host lists, and the file on disk is the one that was served.
  const listed = await session.invoke("get_available_models", {});
  const models = join(profile.env.XDG_DATA_HOME, APP_ID, "models");
  assert.deepEqual(listed.value.map((m) => [m.name, m.size_bytes]), [["ggml-tiny.en.bin", TINY_SIZE]]);
  assert.equal(createHash("sha256").update(readFileSync(join(models, "ggml-tiny.en.bin"))).digest("hex"), digest);
  assert.match(await session.execute(`return document.querySelector('${byTestId("settings.models")} .model-folder').textContent`), new RegExp(`${models}$`));

  // A model the server does not have: the host's own text under its row, and the button back.
  await session.execute(`${row("ggml-base.en.bin")}.querySelector('.model-download-btn').click();`);
  await session.waitFor(`${row("ggml-base.en.bin")}?.dataset.state === 'error'`, 30_000);
  assert.equal(await session.execute(`return ${row("ggml-base.en.bin")}.querySelector('.model-error').textContent.trim()`), "Download failed: HTTP 404 Not Found");
  assert.equal(await session.execute(`return !!${row("ggml-base.en.bin")}.querySelector('.model-download-btn')`), true);

  const shot = await session.screenshot();
  mkdirSync(join(ROOT, "build/test-artifacts/settings"), { recursive: true });
  writeFileSync(join(ROOT, "build/test-artifacts/settings/desktop-models.png"), Buffer.from(shot, "base64"));
});
