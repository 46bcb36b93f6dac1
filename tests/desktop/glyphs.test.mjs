// Lyrics with emoji and Hebrew in the real host window: each character must
// be drawn from a font that has it (in colour for emoji), not as the empty box
// a missing glyph leaves. The screenshot is saved for a person to look at.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { Driver, ROOT, TEST_BINARY, byTestId, makeProfile, startAccountService } from "./webdriver.mjs";

const email = `glyphs${Date.now()}@example.test`;
const password = "a long enough password";
const TITLE = "שיר הים 🌊";
const LYRICS = "🎸 Night ferry 🌙🚢\nאור על המים, שיר בלילה\n🎶 ❤️ 😀 — הנמל קורא";

let service, profile, driver, session;
before(async () => {
  service = await startAccountService({ email, password });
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

const fill = (selector, value) => session.fill(selector, value);
const click = (selector) => session.click(selector);

// Draws each character in the editor's own font stack and compares it with
// what an unassigned code point (which no font has) draws: the missing-glyph
// box. Emoji must also come out in colour.
const GLYPH_CHECK = `(chars) => {
  const family = getComputedStyle(document.querySelector('[data-testid="editor.lyrics"]')).fontFamily;
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = 64;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  const draw = (ch) => {
    ctx.clearRect(0, 0, 64, 64);
    ctx.font = "40px " + family;
    ctx.textBaseline = "middle";
    ctx.fillStyle = "#000";
    ctx.fillText(ch, 8, 32);
    return ctx.getImageData(0, 0, 64, 64).data;
  };
  const same = (a, b) => a.every((v, i) => v === b[i]);
  const missingA = draw("\\u0378");
  const missingB = draw("\\u0379");
  const result = { family, boxesAlike: same(missingA, missingB), chars: {} };
  for (const ch of chars) {
    const px = draw(ch);
    let ink = 0, colour = 0;
    for (let i = 0; i < px.length; i += 4) {
      if (px[i + 3] === 0) continue;
      ink++;
      if (Math.max(px[i], px[i + 1], px[i + 2]) - Math.min(px[i], px[i + 1], px[i + 2]) > 40) colour++;
    }
    result.chars[ch] = { box: same(px, missingA), ink, colour };
  }
  return result;
}`;

test("emoji and Hebrew lyrics are drawn with glyphs, emoji in colour, in the host window", async () => {
  await session.waitFor(`document.querySelector('${byTestId("account.sign-in")}')`, 30_000);
  await fill(byTestId("account.sign-in.email"), email);
  await fill(byTestId("account.sign-in.password"), password);
  await click(byTestId("account.sign-in.submit"));
  await session.waitFor(`document.querySelector('${byTestId("songs.list")}')`, 30_000);
  await click(byTestId("songs.new"));
  await session.waitFor(`document.querySelector('#song-title-input')`);
  await fill("#song-title-input", TITLE);
  await fill(byTestId("editor.lyrics"), LYRICS);
  await session.run("() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
  const shot = await session.screenshot();
  mkdirSync(join(ROOT, "build/test-artifacts"), { recursive: true });
  writeFileSync(join(ROOT, "build/test-artifacts/desktop-glyphs.png"), Buffer.from(shot, "base64"));

  const emoji = ["🎸", "🌙", "🚢", "🌊", "😀"];
  const hebrew = ["ש", "א", "ר", "ם"];
  const { value, error } = await session.run(GLYPH_CHECK, [[...emoji, ...hebrew]]);
  assert.equal(error, undefined);
  assert.ok(value.boxesAlike, "two missing code points draw the same box, so the comparison means something");
  for (const ch of [...emoji, ...hebrew]) {
    assert.equal(value.chars[ch].box, false, `${ch} is drawn as a missing-glyph box (font stack: ${value.family})`);
    assert.ok(value.chars[ch].ink > 20, `${ch} leaves ink`);
  }
  for (const ch of emoji) assert.ok(value.chars[ch].colour > 20, `${ch} is drawn in colour: ${JSON.stringify(value.chars[ch])}`);
});
