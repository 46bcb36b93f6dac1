// Import and export in the real window, with no network but loopback: the
// file runs itself again inside a network namespace of its own where only
// the loopback device is up, so the OCR engine, its core and its language
// data can come from nowhere but the executable. A DOCX and a PNG of printed
// lyrics go through the import dialog; a song is exported through the native
// save dialog, which the test build answers with a path.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";

import { Driver, TEST_BINARY, byTestId, makeProfile, startAccountService } from "./webdriver.mjs";
import { makeTransferFixtures, wordAccuracy } from "../browser/transfer-fixtures.mjs";

const OFFLINE = "SONGLOFT_TRANSFER_OFFLINE";

if (process.env[OFFLINE] !== "1") {
  test("import and export in the real window with the network unreachable", () => {
    const self = fileURLToPath(import.meta.url);
    const probe = spawnSync("unshare", ["--net", "true"]);
    assert.equal(probe.status, 0, `a network namespace is needed to take the network away: ${probe.stderr}`);
    const run = spawnSync("unshare", ["--net", "sh", "-c", 'ip link set lo up && exec "$0" --test --test-reporter=spec "$1"', process.execPath, self], {
      // Without the runner's own marker, so the inner run is a run of its own.
      env: { ...Object.fromEntries(Object.entries(process.env).filter(([k]) => k !== "NODE_TEST_CONTEXT")), [OFFLINE]: "1" },
      encoding: "utf8",
      timeout: 540_000,
    });
    process.stdout.write(run.stdout ?? "");
    process.stderr.write(run.stderr ?? "");
    assert.equal(run.status, 0, "the run inside the namespace failed (its output is above)");
    assert.match(run.stdout, /^ℹ pass 1$/m, "the run inside the namespace ran no test");
  });
} else {
  const email = `transfer${Date.now()}@example.test`;
  const password = "a long enough password";
  let service, profile, driver, session, fx, savePath;

  before(async () => {
    service = await startAccountService({ email, password });
    profile = makeProfile();
    fx = await makeTransferFixtures(mkdtempSync(join(tmpdir(), "songloft-transfer-desktop-")));
    savePath = join(profile.root, "exported", "Night Ferry.spro");
    spawnSync("mkdir", ["-p", join(profile.root, "exported")]);
    driver = await Driver.start({ ...profile.env, SONGLOFT_TEST_SERVICE_ORIGIN: service.origin, SONGLOFT_TEST_SAVE_PATH: savePath });
    session = await driver.newSession(TEST_BINARY);
  });

  after(async () => {
    await session?.close().catch(() => {});
    await driver?.stop();
    profile?.dispose();
    await service?.stop();
  });

  const text = (id) => `document.querySelector('${byTestId(id)}')?.textContent`;
  const value = (selector) => session.execute(`return document.querySelector(${JSON.stringify(selector)}).value;`);

  async function chooseFile(path) {
    const found = await session.cmd("POST", "/element", { using: "css selector", value: byTestId("transfer.import.file") });
    const element = Object.values(found)[0];
    await session.cmd("POST", `/element/${element}/value`, { text: path });
  }

  async function importThrough(path) {
    await session.click(byTestId("editor.import"));
    await session.waitFor(`document.querySelector('${byTestId("transfer.import.drop")}')`);
    await chooseFile(path);
    await session.waitFor(`document.querySelector('${byTestId("transfer.import.preview")}') || document.querySelector('${byTestId("transfer.import.error")}')`, 180_000);
    const error = await session.execute(`return ${text("transfer.import.error")} ?? null;`);
    assert.equal(error, null, `import of ${path} failed`);
    return value(byTestId("transfer.import.text"));
  }

  test("a DOCX and a photographed page import offline; a song exports through the save dialog", async () => {
    // Nothing outside this machine answers here.
    const outside = await fetch("http://192.0.2.1/", { signal: AbortSignal.timeout(5_000) }).then(() => "reached", (e) => e.cause?.code ?? e.name);
    assert.match(outside, /ENETUNREACH|EHOSTUNREACH|ECONNREFUSED/);

    await session.waitFor(`document.querySelector('${byTestId("account.sign-in")}')`, 30_000);
    await session.fill(byTestId("account.sign-in.email"), email);
    await session.fill(byTestId("account.sign-in.password"), password);
    await session.click(byTestId("account.sign-in.submit"));
    await session.waitFor(`document.querySelector('${byTestId("songs.list")}')`, 30_000);

    await session.click(byTestId("songs.new"));
    await session.waitFor(`${text("editor.save-status")} === 'New'`);
    await session.fill("#song-title-input", "Night Ferry");
    await session.fill(byTestId("editor.lyrics"), "Engines hum below the deck");
    await session.click(byTestId("editor.save"));
    await session.waitFor(`${text("editor.save-status")} === 'Saved'`, 20_000);

    const docx = await importThrough(fx.docx);
    assert.deepEqual(docx.split("\n").filter(Boolean), fx.expected.all.split("\n").filter(Boolean));
    await session.click(byTestId("transfer.import.confirm"));
    await session.waitFor(`!document.querySelector('${byTestId("transfer.import")}')`);
    assert.equal(await value(byTestId("editor.lyrics")), `Engines hum below the deck\n\n${docx}`);

    const started = Date.now();
    const ocr = await importThrough(fx.photo);
    const accuracy = wordAccuracy(fx.expected.all, ocr);
    console.log(`# OCR in the window: ${(accuracy * 100).toFixed(1)} % of the words right in ${((Date.now() - started) / 1000).toFixed(1)} s`);
    assert.ok(accuracy >= 0.95, `OCR text:\n${ocr}`);
    await session.click(byTestId("transfer.import.mode.replace"));
    await session.click(byTestId("transfer.import.confirm"));
    await session.waitFor(`!document.querySelector('${byTestId("transfer.import")}')`);
    assert.equal(await value(byTestId("editor.lyrics")), ocr);
    await session.click(byTestId("editor.save"));
    await session.waitFor(`${text("editor.save-status")} === 'Saved'`, 20_000);

    await session.click(byTestId("editor.export"));
    await session.waitFor(`[...document.querySelectorAll('${byTestId("shell.toast")}')].some((t) => t.textContent.includes('Song exported'))`, 20_000);
    assert.ok(existsSync(savePath));
    const file = JSON.parse(readFileSync(savePath, "utf8"));
    assert.equal(file.format, "songloft-pro-song");
    assert.equal(file.version, 1);
    assert.equal(file.song.title, "Night Ferry");
    assert.equal(file.song.lyrics.trimEnd(), ocr.trimEnd());
    assert.deepEqual(file.recordings, []);
  });
}
