// What a new songwriter meets first, with real keystrokes in a real browser
// against the real service: naming a new song, leaving one whose title was
// cleared, the keyboard in dialogs, and Ctrl+S.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startStack, uniqueEmail } from './harness.mjs';

let stack;
before(async () => {
  stack = await startStack();
});
after(async () => {
  await stack?.stop();
});

const password = 'a long enough password';

async function newAccount(viewport = { width: 1280, height: 800 }) {
  const email = uniqueEmail('shell');
  await stack.register(email, password);
  const context = await stack.browser.newContext({ viewport });
  const page = await context.newPage();
  await stack.signIn(page, email, password);
  return { context, page };
}

const status = (page) => page.getByTestId('editor.save-status').textContent();
const statusIs = (page, text, timeout = 15_000) =>
  page.waitForFunction((t) => document.querySelector('[data-testid="editor.save-status"]')?.textContent === t, text, { timeout });
const focusedId = (page) => page.evaluate(() => document.activeElement?.id ?? '');
const focusedText = (page) => page.evaluate(() => document.activeElement?.textContent ?? '');
const card = (page, title) => page.getByTestId('songs.card').filter({ hasText: title });
/** The editor's code may still be arriving when New Song is clicked; the title takes the focus once it is there. */
const titleFocused = (page) => page.waitForFunction(() => document.activeElement?.id === 'song-title-input', null, { timeout: 5000 });

test('a new song is named by typing, Ctrl+S saves, and a cleared title neither pretends to save nor costs the lyrics', async () => {
  const { context, page } = await newAccount();

  // New Song puts the focus in the title, and typing replaces the default.
  await page.getByTestId('songs.new').click();
  await titleFocused(page);
  await page.keyboard.type('Harbour');
  assert.equal(await page.locator('#song-title-input').inputValue(), 'Harbour');

  // Clicking into the default title (after writing elsewhere) selects it too.
  await page.getByTestId('editor.back').click();
  await card(page, 'Harbour').waitFor();
  await page.getByTestId('songs.new').click();
  await page.getByTestId('editor.lyrics').click();
  await page.keyboard.type('salt on the rail');
  await page.locator('#song-title-input').click();
  await page.keyboard.type('Night Ferry');
  assert.equal(await page.locator('#song-title-input').inputValue(), 'Night Ferry');

  // Ctrl+S creates the draft, and later saves an edit well before the idle autosave would.
  await page.keyboard.press('Control+S');
  await statusIs(page, 'Saved');
  await page.getByTestId('editor.lyrics').press('Control+End');
  await page.keyboard.type('engines under the deck');
  assert.equal(await status(page), 'Unsaved changes', 'waiting for the idle timer is not saving');
  const pressed = Date.now();
  await page.keyboard.press('Control+S');
  await page.waitForFunction(() => /^Saved/.test(document.querySelector('[data-testid="editor.save-status"]')?.textContent ?? ''), null, { timeout: 3000 });
  assert.ok(Date.now() - pressed < 3000);
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'editor.lyrics', 'the focus stays in the lyrics');

  // A cleared title: the status says why nothing saves, and keeps saying it past the idle delay.
  await page.getByTestId('editor.lyrics').press('Control+End');
  await page.keyboard.type('fog horn at four');
  await page.locator('#song-title-input').fill('');
  assert.equal(await status(page), 'Not saved — needs a title');
  await page.keyboard.press('Control+S');
  assert.equal(await focusedId(page), 'song-title-input', 'Ctrl+S with no title sends the writer to the title');
  await page.waitForTimeout(6_000);
  assert.equal(await status(page), 'Not saved — needs a title');

  // Leaving asks; Escape keeps editing, with the focus back where it was.
  await page.getByTestId('editor.back').click();
  const dialog = page.getByTestId('shell.unsaved');
  await dialog.getByRole('heading', { name: 'This song needs a title' }).waitFor();
  assert.equal(await focusedText(page), 'Enter title');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  assert.match(await page.getByTestId('editor.lyrics').inputValue(), /fog horn at four/);

  // Leaving under the old name keeps the lyrics.
  await page.getByTestId('editor.back').click();
  await dialog.getByRole('button', { name: 'Save as “Night Ferry”' }).click();
  await card(page, 'Night Ferry').waitFor();
  await page.reload();
  await card(page, 'Night Ferry').getByRole('button', { name: /Night Ferry/ }).click();
  assert.equal(await page.getByTestId('editor.lyrics').inputValue(), 'salt on the rail\nengines under the deck\nfog horn at four\n');
  await context.close();
});

test('Enter on a destructive dialog keeps the song, Escape closes every dialog, and the bin has one name', async () => {
  const { context, page } = await newAccount();
  await page.getByTestId('songs.new').click();
  await titleFocused(page);
  await page.keyboard.type('Keep Me');
  await page.keyboard.press('Control+S');
  await statusIs(page, 'Saved');
  await page.getByTestId('editor.back').click();

  // Move to Recently Deleted: Enter lands on Cancel.
  await card(page, 'Keep Me').getByTestId('songs.card.delete').click();
  const confirm = page.getByRole('alertdialog');
  await confirm.getByRole('heading', { name: 'Move to Recently Deleted?' }).waitFor();
  assert.equal(await page.getByTestId('dialog.confirm').textContent(), 'Move to Recently Deleted');
  assert.equal(await focusedText(page), 'Cancel');
  await page.keyboard.press('Enter');
  await confirm.waitFor({ state: 'detached' });
  await card(page, 'Keep Me').waitFor();
  // Escape too, and the focus goes back to the delete button.
  await card(page, 'Keep Me').getByTestId('songs.card.delete').click();
  await confirm.waitFor();
  await page.keyboard.press('Escape');
  await confirm.waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Delete song');

  // Into the bin for real, then its own destructive dialogs.
  await card(page, 'Keep Me').getByTestId('songs.card.delete').click();
  await page.getByTestId('dialog.confirm').click();
  await page.getByTestId('songs.trash.open').click();
  const item = page.getByTestId('trash.item').filter({ hasText: 'Keep Me' });
  await item.waitFor();
  for (const [open, heading] of [
    [() => item.getByTestId('trash.item.purge').click(), 'Delete permanently?'],
    [() => page.getByTestId('trash.empty').click(), 'Empty Recently Deleted?'],
  ]) {
    await open();
    await confirm.getByRole('heading', { name: heading }).waitFor();
    assert.equal(await focusedText(page), 'Cancel');
    await page.keyboard.press('Enter');
    await confirm.waitFor({ state: 'detached' });
    await open();
    await confirm.waitFor();
    // A click on the dialog's text leaves the focus on the page; Escape still closes it.
    await confirm.locator('p').first().click();
    await page.keyboard.press('Escape');
    await confirm.waitFor({ state: 'detached' });
  }
  await page.waitForTimeout(500);
  assert.equal(await item.count(), 1, 'nothing was purged');
  await context.close();
});

/** Tabs through the page from its start and answers which visible, enabled controls the focus never reached. */
async function unreachedByTab(page) {
  await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
  for (let i = 0; i < 60; i++) {
    // Tab indents in the lyrics; Escape first is the keyboard's way on past them.
    if (await page.evaluate(() => document.activeElement?.dataset.testid === 'editor.lyrics')) await page.keyboard.press('Escape');
    await page.keyboard.press('Tab');
    await page.evaluate(() => {
      if (document.activeElement instanceof HTMLElement) document.activeElement.dataset.reached = '1';
    });
  }
  return page.evaluate(() => {
    const controls = [...document.querySelectorAll('button, input, textarea, select, a[href]')].filter(
      (el) => !el.disabled && el.getClientRects().length > 0 && !(el.getAttribute('role') === 'tab' && el.tabIndex < 0),
    );
    const missed = controls.filter((el) => el.dataset.reached !== '1').map((el) => el.dataset.testid ?? el.getAttribute('aria-label') ?? el.textContent);
    for (const el of document.querySelectorAll('[data-reached]')) delete el.dataset.reached;
    return missed;
  });
}

test('the keyboard reaches every control, opens and closes the template menu, and the reference lists Ctrl+S', async () => {
  const { context, page } = await newAccount({ width: 800, height: 600 });
  await page.getByTestId('songs.new').click();
  await titleFocused(page);
  await page.keyboard.type('Tabbed');
  await page.getByTestId('editor.lyrics').click();
  await page.keyboard.type('a line');
  assert.deepEqual(await unreachedByTab(page), []);
  await page.keyboard.press('Control+S');
  await statusIs(page, 'Saved');
  await page.getByTestId('editor.back').click();
  await card(page, 'Tabbed').waitFor();
  assert.deepEqual(await unreachedByTab(page), []);

  // The template menu: the keyboard opens it into its first item, arrows walk it, Escape closes it back onto its button.
  await page.getByTestId('songs.new.templates').focus();
  await page.keyboard.press('Enter');
  assert.match(await focusedText(page), /^Blank/);
  await page.keyboard.press('ArrowDown');
  assert.match(await focusedText(page), /^Verse \/ Chorus/);
  await page.keyboard.press('Escape');
  assert.equal(await page.getByRole('menu').count(), 0);
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'songs.new.templates');

  // The keyboard reference is a page of Settings.
  await page.getByTestId('shell.settings.open').click();
  await page.getByTestId('settings.category.shortcuts').click();
  const reference = page.getByTestId('shell.shortcuts');
  assert.match(await reference.textContent(), /Ctrl\+S\s*Save the open song/);
  await page.keyboard.press('Escape');
  await reference.waitFor({ state: 'detached' });
  await context.close();
});
