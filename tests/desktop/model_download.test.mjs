// download_whisper_model in the real host against an HTTPS server on
// loopback whose certificate is made here and trusted only by this host (a
// test-build setting): progress events reach the page, a damaged download is
// refused and removed, a missing file reports its HTTP status.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:https";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, TEST_BINARY, makeProfile } from "./webdriver.mjs";

const APP_ID = "app.songloft.zez";
const REVISION = "5359861c739e955e79d9a303bcbc70fb988958b1";
const SHORT_BODY = 100_000;

describe("model download", () => {
  let profile, driver, session, server, models;
  const requests = [];

  before(async () => {
    profile = makeProfile();
    const key = join(profile.root, "key.pem");
    const cert = join(profile.root, "cert.pem");
    execFileSync("openssl", [
      "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "1",
      "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert,
    ], { stdio: "ignore" });

    server = createServer({ key: readFileSync(key), cert: readFileSync(cert) }, async (req, res) => {
      requests.push(req.url);
      if (req.url === `/repo/resolve/${REVISION}/ggml-tiny.en.bin`) {
        // No declared length, and far fewer bytes than the catalogue's size.
        res.writeHead(200, { "content-type": "application/octet-stream" });
        for (let sent = 0; sent < SHORT_BODY; sent += 25_000) {
          res.write(Buffer.alloc(25_000, 7));
          await new Promise((r) => setTimeout(r, 20));
        }
        res.end();
      } else {
        res.writeHead(404);
        res.end("not here");
      }
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));

    models = join(profile.env.XDG_DATA_HOME, APP_ID, "models");
    driver = await Driver.start({
      ...profile.env,
      SONGLOFT_TEST_MODEL_HOST: `https://127.0.0.1:${server.address().port}/repo`,
      SONGLOFT_TEST_CA_BUNDLE: cert,
    });
    session = await driver.newSession(TEST_BINARY);
    await session.waitFor("document.readyState === 'complete' && !!window.songloftHost");
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    server?.close();
    profile?.dispose();
  });

  const download = (modelName) =>
    session.run(
      `(modelName) => {
        const events = [];
        const off = window.songloftHost.listen("download-progress", (p) => events.push(JSON.stringify(p)));
        return window.songloftHost.invoke("download_whisper_model", { modelName }).then(
          (value) => ({ value, events }),
          (error) => ({ error, events }),
        ).finally(off);
      }`,
      [modelName],
    );

  test("a short body streams events, then fails verification and leaves nothing behind", async () => {
    const { value } = await download("ggml-tiny.en.bin");
    assert.equal(
      value.error,
      `Download of ggml-tiny.en.bin was incomplete or damaged (ggml-tiny.en.bin is ${SHORT_BODY} bytes, ` +
        "expected 77704715); please try again.",
    );
    const events = value.events.map((e) => JSON.parse(e));
    assert.ok(events.length >= 2, value.events.join("\n"));
    assert.deepEqual(Object.keys(events[0]), ["model", "downloaded", "total"]);
    for (const e of events) {
      assert.equal(e.model, "ggml-tiny.en.bin");
      assert.equal(e.total, null);
    }
    assert.equal(events.at(-1).downloaded, SHORT_BODY);
    assert.equal(existsSync(join(models, "ggml-tiny.en.bin.part")), false);
    assert.equal(existsSync(join(models, "ggml-tiny.en.bin")), false);
  });

  test("a missing file reports its status; names outside the catalogue never reach the network", async () => {
    const before = requests.length;
    assert.deepEqual((await download("ggml-base.en.bin")).value, {
      error: "Download failed: HTTP 404 Not Found",
      events: [],
    });
    assert.equal(existsSync(join(models, "ggml-base.en.bin.part")), false);
    assert.equal((await download("ggml-medium.bin")).value.error, "'ggml-medium.bin' is not a model this app can download");
    assert.deepEqual(requests.slice(before), [`/repo/resolve/${REVISION}/ggml-base.en.bin`]);
  });
});
