// Typing in the real host window with highlighting on: WebKit's own key
// events into the lyrics field, the rhyme and stress answers from the real
// service drawn under the text, over the characters they belong to.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { Driver, ROOT, TEST_BINARY, byTestId, makeProfile, startAccountService } from "./webdriver.mjs";

const email = `desktop-editor${Date.now()}@example.test`;
const password = "a long enough password";
const ARTIFACTS = join(ROOT, "build/test-artifacts/editor");

async function call(origin, token, procedure, input, kind = "mutation") {
  const url = `${origin}/api/trpc/${procedure}`;
  const headers = { "content-type": "application/json", ...(token ? { authorization: `Bearer ${token}` } : {}) };
  const res =
    kind === "query"
      ? await fetch(`${url}?input=${encodeURIComponent(JSON.stringify({ json: input }))}`, { headers })
      : await fetch(url, { method: "POST", headers, body: JSON.stringify({ json: input }) });
  const body = await res.json();
  if (!res.ok) throw new Error(`${procedure}: ${JSON.stringify(body)}`);
  return body.result.data.json;
}

let service, profile, driver, session;
before(async () => {
  service = await startAccountService({ email, password });
  const { token } = await call(service.origin, null, "auth.login", { email, password });
  await call(service.origin, token, "user.patchPreferences", {
    editor: { rhymeHighlighting: true, syllableStressHighlighting: true, showLineNumbers: true, showStructureLabels: true, sectionColorCoding: true },
  });
  // The word data loads on the first lookup; that wait is the service's own.
  await call(service.origin, token, "rhyme.getStressPatterns", { words: ["warm"] }, "query");
  profile = makeProfile();
  driver = await Driver.start({ ...profile.env, SONGLOFT_TEST_SERVICE_ORIGIN: service.origin });
  session = await driver.newSession(TEST_BINARY);
});

after(async () => {
  await session?.close().catch(() => {});
  await driver?.stop();
  profile?.dispose();
  await service?.stop();
});

// Overlay rectangles of each rhyme beside the field's own character positions, from a mirror of the field.
const ALIGNMENT = `() => {
  const ta = document.querySelector('[data-testid="editor.lyrics"]');
  const cs = getComputedStyle(ta);
  const mirror = document.createElement('div');
  for (const p of ['boxSizing', 'paddingTop', 'paddingRight', 'paddingBottom', 'paddingLeft', 'fontFamily', 'fontSize', 'fontWeight', 'lineHeight', 'letterSpacing', 'wordSpacing', 'tabSize', 'whiteSpace', 'overflowWrap', 'wordBreak', 'textIndent']) mirror.style[p] = cs[p];
  const tr = ta.getBoundingClientRect();
  Object.assign(mirror.style, { position: 'fixed', left: tr.left + 'px', top: (tr.top - ta.scrollTop) + 'px', width: ta.clientWidth + 'px', visibility: 'hidden', border: '0' });
  const out = [];
  let from = 0;
  for (const s of document.querySelectorAll('.lyrics-overlay .rhyme-hl')) {
    const at = ta.value.indexOf(s.textContent, from);
    from = at + s.textContent.length;
    mirror.textContent = '';
    const mark = document.createElement('span');
    mark.textContent = s.textContent;
    mirror.append(ta.value.slice(0, at), mark, ta.value.slice(from) + ' ');
    document.body.append(mirror);
    const m = mark.getClientRects()[0];
    const o = s.getClientRects()[0];
    out.push({ word: s.textContent, dx: o.left - m.left, dy: o.top - m.top, dw: o.width - m.width });
    mirror.remove();
  }
  return out;
}`;

test("typing with highlighting on in the host window draws rhymes and stress over the right characters", async () => {
  await session.waitFor(`document.querySelector('${byTestId("account.sign-in")}')`, 30_000);
  await session.fill(byTestId("account.sign-in.email"), email);
  await session.fill(byTestId("account.sign-in.password"), password);
  await session.click(byTestId("account.sign-in.submit"));
  await session.waitFor(`document.querySelector('${byTestId("songs.list")}')`, 30_000);
  await session.click(byTestId("songs.new"));
  await session.waitFor(`document.querySelector('${byTestId("editor.lyrics")}')`);

  // Real keystrokes through the driver into the field.
  const { ELEMENT, ...rest } = await session.cmd("POST", "/element", { using: "css selector", value: byTestId("editor.lyrics") });
  const element = ELEMENT ?? Object.values(rest)[0];
  await session.cmd("POST", `/element/${element}/click`, {});
  const typed = "[Verse 1]\nI walked alone into the night\nThe city hummed a quiet light\nand every window held a flame\n\n[Chorus]\nwe never said each other's name";
  // Line feeds are the Enter key to the driver.
  await session.cmd("POST", `/element/${element}/value`, { text: typed.replaceAll("\n", "\uE007") });
  await session.waitFor(`document.querySelector('${byTestId("editor.lyrics")}').value.length >= ${typed.length}`).catch(() => {});
  assert.equal(await session.execute(`return document.querySelector('${byTestId("editor.lyrics")}').value`), typed);

  await session.waitFor(
    `(() => { const t = [...document.querySelectorAll('.lyrics-overlay .rhyme-hl')].map((s) => s.textContent); return ['night', 'light', 'flame', 'name'].every((w) => t.includes(w)); })()`,
    30_000,
  );
  await session.waitFor(`document.querySelectorAll('.lyrics-overlay .stress-primary').length > 8`, 30_000);
  const boxes = await session.run(ALIGNMENT);
  assert.equal(boxes.error, undefined);
  assert.equal(boxes.value.length, 4);
  for (const b of boxes.value) {
    for (const k of ["dx", "dy", "dw"]) assert.ok(Math.abs(b[k]) <= 1, `${b.word} ${k} = ${b[k]}`);
  }
  // The gutter tags the headers.
  const tags = await session.execute(`return [...document.querySelectorAll('.lyrics-overlay .section-label')].map((e) => e.textContent)`);
  assert.deepEqual(tags, ["V1", "C"]);

  await session.run("() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
  mkdirSync(ARTIFACTS, { recursive: true });
  writeFileSync(join(ARTIFACTS, "desktop-highlighting.png"), Buffer.from(await session.screenshot(), "base64"));
});
