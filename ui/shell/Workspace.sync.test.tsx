// The signed-in window against the real service on loopback: what the writer
// sees while the service is away and when a song is removed on another
// device under an edit.
import 'fake-indexeddb/auto';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { SYNC_WAITING_STATUS, keptAsCopyNotice } from '../account/songNotices';
import { createServiceClient, setServiceClient, type ServiceClient } from '../account/serviceClient';
import { signIn, signOutSession } from '../account/session';
import { startService, type RunningService } from '../account/testing/serviceProcess';
import { setLockManagerForTests } from '../platform/locks';
import { MemoryLockManager } from '../platform/memoryLocks';
import { freshDefaults } from '../settings/preferences';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let svc: RunningService;
let root: Root | undefined;
let host: HTMLDivElement;
let n = 0;

beforeAll(async () => {
  svc = await startService();
}, 60_000);

afterAll(async () => {
  await svc?.close();
});

beforeEach(() => {
  localStorage.clear();
  setLockManagerForTests(new MemoryLockManager());
  host = document.createElement('div');
  document.body.append(host);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(async () => {
  act(() => root?.unmount());
  root = undefined;
  host.remove();
  act(() => signOutSession());
  await new Promise((r) => setTimeout(r, 20));
  setServiceClient(null);
  setLockManagerForTests(undefined);
  vi.restoreAllMocks();
});

const $ = <T extends Element = HTMLElement>(testId: string) => host.querySelector<T & Element>(`[data-testid="${testId}"]`);
const saveStatus = () => $('editor.save-status')?.textContent;
const toasts = () => [...host.querySelectorAll('[data-testid="shell.toast"]')].map((t) => t.textContent);

/** Signs a fresh account in and opens the window on one song the service already holds. */
async function openWindowOnSong(title: string, lyrics: string): Promise<{ api: ServiceClient; songId: string }> {
  const email = `window${++n}_${Date.now()}@example.test`;
  await svc.register(email, 'a good long password');
  const client = createServiceClient({ url: `${svc.url}/api/trpc` });
  setServiceClient(client);
  const login = await client.auth.login.mutate({ email, password: 'a good long password' });
  // Another device of the same account, with its own token in every request.
  const api = createServiceClient({
    url: `${svc.url}/api/trpc`,
    fetch: (input, init) => fetch(input, { ...init, headers: { ...(init?.headers as Record<string, string>), Authorization: `Bearer ${login.token}` } }),
  });
  const songId = `song_${crypto.randomUUID()}`;
  await api.song.create.mutate({ id: songId, title, lyrics });
  localStorage.setItem(`songloft_preferences:${login.user.id}`, JSON.stringify(freshDefaults()));
  act(() => signIn(login.token, login.user as never, true));
  const { App } = await import('./App');
  root = createRoot(host);
  act(() => root!.render(<App />));
  await vi.waitFor(() => expect([...host.querySelectorAll('[data-testid="songs.card"]')].some((c) => c.textContent?.includes(title))).toBe(true), {
    timeout: 10_000,
  });
  const card = [...host.querySelectorAll<HTMLElement>('[data-testid="songs.card"]')].find((c) => c.textContent?.includes(title))!;
  act(() => card.querySelector<HTMLButtonElement>('.song-card-open')!.click());
  await vi.waitFor(() => expect($<HTMLInputElement>('editor.title')!.value).toBe(title));
  return { api, songId };
}

function writeAndSave(lyrics: string): void {
  const el = $<HTMLTextAreaElement>('editor.lyrics')!;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(el, lyrics);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
  act(() => $<HTMLButtonElement>('editor.save')!.click());
}

const stored = async (api: ServiceClient) =>
  ((await api.song.list.query()) as unknown as { id: string; title: string; lyrics: string }[]).map((s) => ({ id: s.id, title: s.title, lyrics: s.lyrics }));

describe('the window and the service', () => {
  it('says the changes wait for the service during an outage, and sends them once it is back without another edit', async () => {
    const { api, songId } = await openWindowOnSong('Outage', 'first line');
    await svc.stop();
    try {
      writeAndSave('first line\nwritten offline\n');
      await vi.waitFor(() => expect(saveStatus()).toBe(SYNC_WAITING_STATUS), { timeout: 10_000 });
    } finally {
      // Back for the next test even when this one fails.
      await svc.start();
    }
    // No edit, no reload: the engine's own retry brings the line over.
    await vi.waitFor(() => expect(saveStatus()).toBe('Saved'), { timeout: 30_000 });
    expect(await stored(api)).toEqual([{ id: songId, title: 'Outage', lyrics: 'first line\nwritten offline\n' }]);
  }, 90_000);

  it('an edit the service will not take is kept on this device, says so, and is not shown as saved there', async () => {
    const { api, songId } = await openWindowOnSong('Too long', 'short');
    // Over the service's limit for lyrics.
    const huge = `${'la '.repeat(340_000)}end\n`;
    writeAndSave(huge);
    await vi.waitFor(() => expect(toasts().some((t) => t?.startsWith('The service refused the changes to "Too long"'))).toBe(true), { timeout: 10_000 });
    await vi.waitFor(() => expect(saveStatus()).toBe(SYNC_WAITING_STATUS));
    expect(await stored(api)).toEqual([{ id: songId, title: 'Too long', lyrics: 'short' }]);
    expect($<HTMLTextAreaElement>('editor.lyrics')!.value).toBe(huge);
  }, 60_000);

  it('an edit of a song binned on another device is kept as a copy, which the editor moves to', async () => {
    const { api, songId } = await openWindowOnSong('Binned', 'old words');
    await api.song.delete.mutate({ id: songId });
    // Every status the line shows from the edit on: "Saved" may show only once the copy is sent.
    const seen: string[] = [];
    const watch = new MutationObserver(() => {
      const text = saveStatus() ?? '';
      if (seen.at(-1) !== text) seen.push(text);
    });
    watch.observe(host, { subtree: true, childList: true, characterData: true });
    writeAndSave('new words\n');
    await vi.waitFor(() => expect(toasts()).toContain(keptAsCopyNotice('Binned')), { timeout: 10_000 });
    await vi.waitFor(() => expect(saveStatus()).toBe('Saved'), { timeout: 10_000 });
    watch.disconnect();
    expect(seen.filter((text) => text === 'Saved'), seen.join(' → ')).toEqual(['Saved']);
    expect($<HTMLTextAreaElement>('editor.lyrics')!.value).toBe('new words\n');
    const onService = await stored(api);
    expect(onService).toEqual([{ id: expect.not.stringMatching(songId), title: 'Binned', lyrics: 'new words\n' }]);
    // Further typing goes to the copy, not to the binned song.
    writeAndSave('newer words\n');
    await vi.waitFor(async () => expect((await stored(api)).map((s) => s.lyrics)).toEqual(['newer words\n']), { timeout: 10_000 });
  }, 60_000);
});
