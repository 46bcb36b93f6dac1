// The whole signed-in window as the user meets it: the root, the account gate
// preparing a real local database, the workspace and the editor inside it.
// The service is unreachable (every request fails as a dropped network
// would), which is also how a writer on a train uses it; typing goes to
// whatever holds the focus, as keystrokes do.
import 'fake-indexeddb/auto';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { OpenAccount, type SongRecord } from '../account/localDb';
import { defaultSongEngine, setPreparationServices } from '../account/preparation';
import { createServiceClient, setServiceClient } from '../account/serviceClient';
import { currentSession, signIn, signOutSession } from '../account/session';
import { setLockManagerForTests } from '../platform/locks';
import { MemoryLockManager } from '../platform/memoryLocks';
import { currentBinding } from '../settings/binding';
import { freshDefaults } from '../settings/preferences';
import { SETTINGS_SYNC_FAILED } from '../settings/syncNotices';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | undefined;
let host: HTMLDivElement;
let userId: string;
let n = 0;
/** Requests wait here when a test wants a slow network; every one ends as a network failure. */
let network: Promise<void> = Promise.resolve();

beforeEach(() => {
  localStorage.clear();
  userId = `writer-${++n}-${Date.now()}`;
  setLockManagerForTests(new MemoryLockManager());
  network = Promise.resolve();
  setServiceClient(
    createServiceClient({
      url: 'http://127.0.0.1:9/api/trpc',
      fetch: async () => {
        await network;
        throw new TypeError('fetch failed');
      },
    }),
  );
  setPreparationServices({
    sessionInfo: async () => null,
    classify: async (_type, ids) => ({ owned: [], foreign: [], unknown: ids }),
  });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  host = document.createElement('div');
  document.body.append(host);
});

afterEach(async () => {
  vi.useRealTimers();
  act(() => root?.unmount());
  root = undefined;
  host.remove();
  act(() => signOutSession());
  setPreparationServices(null);
  // Let the account close on its own turn before the next test opens another.
  await new Promise((r) => setTimeout(r, 20));
  setServiceClient(null);
  setLockManagerForTests(undefined);
  vi.restoreAllMocks();
});

const $ = <T extends Element = HTMLElement>(testId: string) => host.querySelector<T & Element>(`[data-testid="${testId}"]`);
const lyricsField = () => $<HTMLTextAreaElement>('editor.lyrics')!;
const titleField = () => $<HTMLInputElement>('editor.title')!;
const saveStatus = () => $('editor.save-status')?.textContent;

/**
 * Lets the database and its live queries settle. They run on real turns, but
 * the live queries hear of a change on a zero-delay timer, which a faked clock
 * only runs when it is moved on; a few milliseconds are no pause for a writer.
 */
async function settle(turns = 50) {
  for (let round = 0; round < 3; round++) {
    await act(async () => {
      for (let i = 0; i < turns; i++) await new Promise((r) => setImmediate(r));
      if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(1);
    });
  }
}

/** Types at the caret of whatever has the focus; keystrokes with no text field to land in are lost. */
function type(text: string): void {
  const el = document.activeElement;
  if (!(el instanceof HTMLTextAreaElement || el instanceof HTMLInputElement)) return;
  const start = el.selectionStart ?? el.value.length;
  const end = el.selectionEnd ?? start;
  const next = el.value.slice(0, start) + text + el.value.slice(end);
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(el, next);
    el.setSelectionRange(start + text.length, start + text.length);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

/** A pointer click as a browser does it: the press moves the focus unless the button keeps it away. */
function click(el: HTMLElement): void {
  act(() => {
    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    if (el.dispatchEvent(press)) el.focus();
    el.click();
  });
}

function focusAtEnd(el: HTMLTextAreaElement | HTMLInputElement): void {
  act(() => {
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  });
}

async function seedSong(fields: Partial<SongRecord> = {}): Promise<SongRecord> {
  const now = new Date().toISOString();
  const song: SongRecord = { id: `song_${crypto.randomUUID()}`, title: 'Night Train', lyrics: '', createdAt: now, updatedAt: now, deletedAt: null, ...fields };
  const account = await OpenAccount.open(userId);
  await account.songs.put(song, 'sync');
  await account.close();
  return song;
}

async function storedSong(id: string): Promise<SongRecord | undefined> {
  const account = await OpenAccount.open(userId);
  try {
    return await account.songs.get(id);
  } finally {
    await account.close();
  }
}

/** Signs in and mounts the root; resolves once `shown` (the song list unless told otherwise) is on screen. */
async function openWorkspace(shown = 'songs.list'): Promise<void> {
  const prefs = freshDefaults();
  localStorage.setItem(`songloft_preferences:${userId}`, JSON.stringify(prefs));
  act(() => signIn('offline-token', { id: userId, email: `${userId}@example.test` } as never, true));
  const { App } = await import('./App');
  root = createRoot(host);
  act(() => root!.render(<App />));
  await vi.waitFor(() => expect($(shown)).not.toBeNull(), { timeout: 5000 });
}

async function openSong(title: string): Promise<void> {
  await vi.waitFor(() => expect([...host.querySelectorAll('[data-testid="songs.card"]')].some((c) => c.textContent?.includes(title))).toBe(true));
  const card = [...host.querySelectorAll<HTMLElement>('[data-testid="songs.card"]')].find((c) => c.textContent?.includes(title))!;
  act(() => card.querySelector<HTMLButtonElement>('.song-card-open')!.click());
  await vi.waitFor(() => expect(titleField().value).toBe(title));
}

describe('the editor in the workspace', () => {
  it('an idle autosave stores the cleaned text but leaves the line being typed alone, and does not save again by itself', async () => {
    const song = await seedSong();
    await openWorkspace();
    await openSong('Night Train');
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    focusAtEnd(lyricsField());

    type('five six');
    await act(() => vi.advanceTimersByTimeAsync(4990));
    await settle();
    expect((await storedSong(song.id))?.lyrics).toBe('');
    await act(() => vi.advanceTimersByTimeAsync(10));
    await vi.waitFor(async () => expect((await storedSong(song.id))?.lyrics).toBe('five six\n'));
    await settle();
    expect(lyricsField().value).toBe('five six');
    expect(saveStatus()).toMatch(/^Saved/);

    type(' seven');
    expect(lyricsField().value).toBe('five six seven');
    expect(saveStatus()).toBe('Unsaved changes');
    await act(() => vi.advanceTimersByTimeAsync(5000));
    await vi.waitFor(async () => expect((await storedSong(song.id))?.lyrics).toBe('five six seven\n'));
    await settle();
    expect(lyricsField().value).toBe('five six seven');
    expect(saveStatus()).toMatch(/^Saved/);

    // The editor text differs from the stored copy only by clean-up: that is not an edit.
    const stamp = (await storedSong(song.id))!.updatedAt;
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    await settle();
    expect((await storedSong(song.id))!.updatedAt).toBe(stamp);
  });

  it('a change that arrives from elsewhere still replaces the editor text', async () => {
    const song = await seedSong({ lyrics: 'old line' });
    await openWorkspace();
    await openSong('Night Train');
    const account = await OpenAccount.open(userId);
    await account.songs.put({ ...(await account.songs.get(song.id))!, lyrics: 'their line', updatedAt: new Date().toISOString() }, 'sync');
    await account.close();
    await vi.waitFor(() => expect(lyricsField().value).toBe('their line'));
    expect(saveStatus()).toBe('Saved');
  });

  it('keystrokes right after clicking Save land in the lyrics where the caret was, and are kept when the save comes back', async () => {
    const song = await seedSong({ lyrics: 'first line\nsecond' });
    await openWorkspace();
    await openSong('Night Train');
    act(() => {
      lyricsField().focus();
      lyricsField().setSelectionRange(10, 10);
    });
    type('  ');
    click($('editor.save')!);
    type(' again');
    await vi.waitFor(async () => expect((await storedSong(song.id))?.lyrics).toBe('first line\nsecond\n'));
    await settle();
    expect(document.activeElement).toBe(lyricsField());
    // The explicit save put its cleaned text in the editor; the caret stayed on its line and what was typed after it stays.
    expect(lyricsField().value).toBe('first line again\nsecond\n');
    expect(saveStatus()).toBe('Unsaved changes');
  });

  it('keystrokes right after clicking Create land in the title, even while the create waits for the service', async () => {
    await openWorkspace();
    act(() => $('songs.new')!.click());
    await vi.waitFor(() => expect(titleField().value).toBe('Untitled Song'));
    act(() => {
      titleField().focus();
      titleField().select();
    });
    type('Morning');
    let answer!: () => void;
    network = new Promise((r) => (answer = r));
    click($('editor.save')!);
    type(' light');
    answer();
    await vi.waitFor(() => expect($('editor.save')?.textContent).toBe('Save'));
    await settle();
    expect(document.activeElement).toBe(titleField());
    expect(titleField().value).toBe('Morning light');
    // The create stored the title as it was when Create was clicked; the rest waits for the next save.
    expect(saveStatus()).toBe('Unsaved changes');
  });

  it('"Enter title" on the blank-title question puts the next keystroke in the title, with no pause in between', async () => {
    await seedSong({ lyrics: 'keep this line' });
    await openWorkspace();
    await openSong('Night Train');
    focusAtEnd(titleField());
    act(() => titleField().select());
    type('   ');
    click($('editor.back')!);
    await vi.waitFor(() => expect(host.textContent).toContain('This song needs a title'));
    const enter = [...host.querySelectorAll<HTMLButtonElement>('[data-testid="shell.unsaved"] button')].find((b) => b.textContent === 'Enter title')!;
    click(enter);
    // No timer may run first: a writer types at once, and a test reading the focus does too.
    type('Night Ferry');
    expect(document.activeElement).toBe(titleField());
    expect(titleField().value.trim()).toBe('Night Ferry');
    expect(lyricsField().value).toBe('keep this line');
  });
});

describe('settings sync failures', () => {
  it('show "Settings sync failed" as a toast, at most once a minute', async () => {
    await openWorkspace();
    const shown: string[] = [];
    const seen = new MutationObserver((records) => {
      for (const r of records)
        for (const node of r.addedNodes) if (node instanceof HTMLElement && node.dataset.testid === 'shell.toast') shown.push(node.textContent ?? '');
    });
    seen.observe(host, { childList: true, subtree: true });
    const failures = () => shown.filter((t) => t === SETTINGS_SYNC_FAILED).length;
    // The start-up reconcile fails first; from a minute later on, each toast is this test's own.
    await vi.waitFor(() =>
      expect(vi.mocked(console.warn).mock.calls.some((c) => String(c[0]).includes(SETTINGS_SYNC_FAILED))).toBe(true),
    );
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    vi.setSystemTime(Date.now() + 61_000);
    await settle();
    const before = failures();
    const edit = async (tabWidth: 2 | 4 | 8) => {
      act(() => currentBinding().store.patchField('editor', 'tabWidth', tabWidth));
      await act(() => vi.advanceTimersByTimeAsync(1500));
      await settle();
      // The request itself leaves on the next timer turn.
      await act(() => vi.advanceTimersByTimeAsync(10));
      await settle();
    };

    await edit(4);
    await vi.waitFor(() => expect(failures()).toBe(before + 1));
    await edit(8);
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    await edit(2);
    expect(failures()).toBe(before + 1);
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    await edit(4);
    await vi.waitFor(() => expect(failures()).toBe(before + 2));
    // Each failure is still logged, shown or not.
    expect(vi.mocked(console.warn).mock.calls.filter((c) => String(c[0]).includes(SETTINGS_SYNC_FAILED)).length).toBeGreaterThanOrEqual(4);
    seen.disconnect();
  });
});

describe('when the account or a view fails', () => {
  it('preparing the account fails: the error is shown, "Try again" prepares afresh and opens the workspace', async () => {
    let attempts = 0;
    setPreparationServices({
      sessionInfo: async () => null,
      classify: async (_type, ids) => ({ owned: [], foreign: [], unknown: ids }),
      createEngine: (account, isOpen, notices) => {
        if (++attempts === 1) throw new Error('The song database could not be opened: quota exceeded');
        return defaultSongEngine(account, isOpen, notices);
      },
    });
    await openWorkspace('shell.error');
    expect($('shell.error.text')?.textContent).toBe('The song database could not be opened: quota exceeded');
    act(() => $('shell.error.retry')!.click());
    await vi.waitFor(() => expect($('songs.list')).not.toBeNull(), { timeout: 5000 });
    expect(attempts).toBe(2);
  });

  it('preparing the account fails: "Sign out" ends the session and keeps the local songs', async () => {
    const song = await seedSong();
    setPreparationServices({
      sessionInfo: async () => null,
      classify: async (_type, ids) => ({ owned: [], foreign: [], unknown: ids }),
      createEngine: () => {
        throw new Error('The song database could not be opened: quota exceeded');
      },
    });
    await openWorkspace('shell.error');
    act(() => $('shell.error.sign-out')!.click());
    await vi.waitFor(() => expect($('account.sign-in')).not.toBeNull());
    expect(currentSession()).toBeNull();
    expect((await storedSong(song.id))?.title).toBe('Night Train');
  });

  it('a view that fails to render shows its error, and "Sign out" goes through the gate', async () => {
    // A row from an older release whose lyrics are not text breaks the song card.
    await seedSong({ lyrics: 42 as unknown as string });
    await openWorkspace('shell.error');
    expect($('shell.error.text')?.textContent).toMatch(/split is not a function/);
    // Trying again renders the workspace afresh, which meets the same row once the list has loaded.
    act(() => $('shell.error.retry')!.click());
    expect($('shell.error')).toBeNull();
    await vi.waitFor(() => expect($('shell.error.text')?.textContent).toMatch(/split is not a function/));

    act(() => $('shell.error.sign-out')!.click());
    await vi.waitFor(() => expect($('account.sign-in')).not.toBeNull());
    // The gate's own rule ran: with nothing left to send, the account's local database goes.
    expect((await indexedDB.databases()).some((d) => d.name === `songloft-sync:${userId}`)).toBe(false);
  });
});
