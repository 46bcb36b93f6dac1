// Steps the Voice Recorder page's browser suites share: a saved song with the
// page open on it, the takes as the recordings database holds them, and a
// tone written as the WAV file a writer might import.
import { writeFileSync } from 'node:fs';

/** Saves a new song and opens the recorder page on it. */
export async function recorderOn(page, title) {
  await page.getByTestId('songs.new').click();
  await page.locator('#song-title-input').fill(title);
  await page.getByTestId('editor.lyrics').fill('Rain on the window');
  await page.getByTestId('editor.save').click();
  await page.waitForFunction(() => document.querySelector('[data-testid="editor.save-status"]')?.textContent === 'Saved', null, { timeout: 20_000 });
  await page.keyboard.press('Escape');
  await page.getByTestId('nav.recorder').click();
  await page.getByTestId('recorder.page').waitFor();
  await page.getByText(`Recordings — ${title}`).waitFor();
}

/**
 * What the recordings database holds, read back the way the app stores it;
 * `seconds` is the length a WAV take's own header gives, or for other audio
 * what the browser decodes (null for a file it cannot decode).
 */
export const storedTakes = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open('songloft-recordings');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const req = open.result.transaction('recordings').objectStore('recordings').getAll();
          req.onerror = () => reject(req.error);
          req.onsuccess = async () => {
            const out = [];
            for (const r of req.result) {
              const view = new DataView(await r.blob.arrayBuffer());
              const riff = view.byteLength >= 44 && view.getUint32(0, false) === 0x52494646;
              let decoded = null;
              if (!riff) {
                const ctx = new AudioContext();
                decoded = await ctx.decodeAudioData(view.buffer.slice(0)).then((b) => b.duration, () => null);
                await ctx.close();
              }
              out.push({
                id: r.id,
                label: r.label,
                duration: r.duration,
                type: r.blob.type,
                size: r.blob.size,
                transcription: r.transcription,
                seconds: riff ? view.getUint32(40, true) / 2 / view.getUint32(24, true) : decoded,
              });
            }
            open.result.close();
            resolve(out);
          };
        };
      }),
  );

/** 16-bit mono WAV: `head` s of silence, `tone` s of a sine at `hz` and half scale, `tail` s of silence. */
export function toneWav(file, { rate, hz, head = 0, tone, tail = 0 }) {
  const n = Math.round((head + tone + tail) * rate);
  const buf = Buffer.alloc(44 + 2 * n);
  buf.write('RIFF', 0);
  buf.writeUInt32LE(36 + 2 * n, 4);
  buf.write('WAVEfmt ', 8);
  buf.writeUInt32LE(16, 16);
  buf.writeUInt16LE(1, 20);
  buf.writeUInt16LE(1, 22);
  buf.writeUInt32LE(rate, 24);
  buf.writeUInt32LE(rate * 2, 28);
  buf.writeUInt16LE(2, 32);
  buf.writeUInt16LE(16, 34);
  buf.write('data', 36);
  buf.writeUInt32LE(2 * n, 40);
  const from = Math.round(head * rate);
  const to = Math.round((head + tone) * rate);
  for (let i = from; i < to; i++) buf.writeInt16LE(Math.round(0.5 * 32767 * Math.sin((2 * Math.PI * hz * i) / rate)), 44 + 2 * i);
  writeFileSync(file, buf);
}
