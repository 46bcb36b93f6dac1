// Steps the desktop tests that speak to the app share: the app on a scratch
// profile and its own account service, optionally with a private sound server
// whose virtual microphone the test plays speech into and the confident test
// model among the speech models; signing in, a saved song, a real pointer
// click and a screenshot that survives a window too busy to paint.
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { Driver, ROOT, TEST_BINARY, byTestId, makeProfile, startAccountService } from "./webdriver.mjs";

export const CONFIDENT_MODEL = join(ROOT, "build/test/test-models/ggml-test-confident.bin");
const VIRTUAL_MIC = join(ROOT, "scripts/virtual-mic.sh");
const q = (id) => `document.querySelector('${byTestId(id)}')`;

/**
 * Fills `app` as it goes, so that `stopApp(app)` in an `after` hook releases
 * whatever had started when a later step failed.
 * `modelAs`: the file name the confident test model is installed under.
 * `beforeApp(service)`: runs once the service answers, before the window opens.
 */
export async function startApp(app, { email, password, microphone = false, modelAs, beforeApp }) {
  app.service = await startAccountService({ email, password });
  if (beforeApp) await beforeApp(app.service);
  app.profile = makeProfile();
  app.env = { ...app.profile.env, SONGLOFT_TEST_SERVICE_ORIGIN: app.service.origin };
  if (microphone) {
    app.pulseDir = join(app.profile.root, "pulse");
    const started = execFileSync("bash", [VIRTUAL_MIC, "start", app.pulseDir], { encoding: "utf8" });
    app.env.PULSE_SERVER = started.trim().split("=")[1];
  }
  app.modelsDir = join(app.profile.env.XDG_DATA_HOME, "app.songloft.zez", "models");
  if (modelAs) {
    mkdirSync(app.modelsDir, { recursive: true });
    copyFileSync(CONFIDENT_MODEL, join(app.modelsDir, modelAs));
  }
  app.driver = await Driver.start(app.env);
  app.session = await app.driver.newSession(TEST_BINARY);
  return app;
}

/** Closes the window and opens the app again on the same profile; the new session is `app.session`. */
export async function restartApp(app) {
  await app.session.close();
  await app.driver.stop();
  app.driver = await Driver.start(app.env);
  app.session = await app.driver.newSession(TEST_BINARY);
  return app.session;
}

export async function stopApp(app) {
  await app.session?.close();
  await app.driver?.stop();
  if (app.pulseDir) execFileSync("bash", [VIRTUAL_MIC, "stop", app.pulseDir]);
  app.profile?.dispose();
  await app.service?.stop();
}

/** Signs in when the window asks (a stored session skips the form) and waits for the song list. */
export async function signInIfAsked(session, email, password) {
  await session.waitFor(`${q("account.sign-in")} || ${q("songs.list")}`, 30_000);
  if (await session.execute(`return !!${q("account.sign-in")}`)) {
    await session.fill(byTestId("account.sign-in.email"), email);
    await session.fill(byTestId("account.sign-in.password"), password);
    await session.click(byTestId("account.sign-in.submit"));
  }
  await session.waitFor(q("songs.list"), 30_000);
}

/** From the song list: a new song with this title and lyrics, saved, left open in the editor. */
export async function newSavedSong(session, title, lyrics) {
  await session.waitFor(q("songs.new"), 30_000);
  await session.click(byTestId("songs.new"));
  await session.waitFor(`document.querySelector('#song-title-input') && ${q("editor.save")}`, 30_000);
  await session.fill("#song-title-input", title);
  await session.fill(byTestId("editor.lyrics"), lyrics);
  await session.click(byTestId("editor.save"));
  await session.waitFor(`${q("editor.save-status")}?.textContent === 'Saved'`, 30_000);
}

/** espeak-ng's reading of `text` at the sound server's rate, with silence before and after. */
export function spokenFile(dir, text, { lead = 0.3, tail = 0.3 } = {}) {
  const wav = join(dir, "spoken.wav");
  const padded = join(dir, "spoken-padded.wav");
  execFileSync("espeak-ng", ["-w", wav, text]);
  execFileSync("sox", [wav, "-r", "48000", "-c", "2", padded, "pad", String(lead), String(tail)]);
  return padded;
}

/** Plays a file into the virtual microphone; resolves when it has been played out. */
export function playIntoMicrophone(app, file) {
  return new Promise((resolve, reject) => {
    const p = spawn("bash", [VIRTUAL_MIC, "play", app.pulseDir, file], { env: { ...process.env, ...app.env }, stdio: "ignore" });
    p.once("error", reject);
    p.once("exit", (code) => (code === 0 ? resolve() : reject(new Error(`play exited with ${code}`))));
  });
}

/** A real pointer click: the web view lets audio start only from a user gesture, which a script's click() is not. */
export async function pointerClick(session, selector) {
  const found = await session.cmd("POST", "/element", { using: "css selector", value: selector });
  const id = Object.values(found)[0];
  await session.cmd("POST", `/element/${id}/click`, {});
}

/** A screenshot into `dir`, or a note when the window leaves the request unanswered (it paints on the processor). */
export async function screenshot(session, dir, name) {
  mkdirSync(dir, { recursive: true });
  await session.run("() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
  const shot = await Promise.race([session.screenshot(), sleep(20_000).then(() => null)]).catch(() => null);
  if (shot) writeFileSync(join(dir, name), Buffer.from(shot, "base64"));
  else console.log(`# screenshot ${name} was not answered`);
}

/** One procedure of the account service, called as the app calls it; its answer, or an error with the service's. */
export async function serviceCall(service, procedure, input, token) {
  const res = await fetch(`${service.origin}/api/trpc/${procedure}`, {
    method: "POST",
    headers: { "content-type": "application/json", ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify({ json: input }),
  });
  const body = await res.json();
  if (!res.ok) throw new Error(`${procedure}: ${JSON.stringify(body)}`);
  return body.result.data.json;
}

/** The editor's Record tab, unfolding the tools first when a narrow window has folded them. */
export async function openRecordTab(session) {
  await session.waitFor("document.querySelector('#panel-tab-record')", 20_000);
  if ((await session.execute(`return ${q("editor.tools-toggle")}?.getAttribute('aria-expanded')`)) === "false") await session.click(byTestId("editor.tools-toggle"));
  await session.click("#panel-tab-record");
  await session.waitFor(q("recorder.mini.record"), 30_000);
}
