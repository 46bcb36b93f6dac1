// Steps the Voice Recorder page's browser suites share: a saved song with the
// page open on it, and the takes as the recordings database holds them.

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
 * `seconds` is the length a WAV take's own header gives (null for other files).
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
              out.push({
                id: r.id,
                label: r.label,
                duration: r.duration,
                type: r.blob.type,
                size: r.blob.size,
                transcription: r.transcription,
                seconds: riff ? view.getUint32(40, true) / 2 / view.getUint32(24, true) : null,
              });
            }
            open.result.close();
            resolve(out);
          };
        };
      }),
  );
