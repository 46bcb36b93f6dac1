// Settings edited moments before a sign-out, against the real service on
// loopback: the account's binding must send them before it lets go, whether
// a flush is idle, waiting on its debounce or already on the wire.
import 'fake-indexeddb/auto';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { AccountGate } from '../account/gate';
import type { ServiceClient } from '../account/serviceClient';
import { signOutSession } from '../account/session';
import { closeLiveWindow, openLiveWindow, signInNewUser } from '../account/testing/liveWindow';
import { deviceClient, type RunningService } from '../account/testing/serviceProcess';
import { configurePreferencesSync, currentBinding, holdPreferences } from './binding';
import { preferencesTransport } from './serviceTransport';

let svc: RunningService;
let client: ServiceClient;

beforeAll(async () => {
  ({ svc, client } = await openLiveWindow());
}, 60_000);

afterAll(() => closeLiveWindow(svc));

afterEach(() => configurePreferencesSync(null));

const newUser = () => signInNewUser(svc, client, 'prefs');

/** The service's copy, read with the account's own token whatever this window's session is. */
async function remotePreferences(token: string) {
  const profile = await deviceClient(svc.url, token).user.getProfile.query();
  return profile.preferences as { editor: { focusMode: boolean; tabWidth: number }; appearance: { theme: string } } | null;
}

describe('settings edited just before the account lets go', () => {
  it('a release sends the edit still waiting for its debounce, and the one queued behind a flush on the wire', async () => {
    const user = await newUser();
    configurePreferencesSync(preferencesTransport);
    const release = holdPreferences(user.id);
    const { store, engine } = currentBinding();
    // The first reconcile gives the new account the whole record.
    await expect.poll(async () => (await remotePreferences(user.token)) !== null, { timeout: 5000 }).toBe(true);

    store.patchField('editor', 'focusMode', true);
    const onTheWire = engine!.flushNow();
    store.patchField('appearance', 'theme', 'light');
    await release();
    await onTheWire;

    const remote = await remotePreferences(user.token);
    expect(remote?.editor.focusMode).toBe(true);
    expect(remote?.appearance.theme).toBe('light');
    expect(currentBinding().accountId).toBeNull();
    // What was sent is no longer dirty, so the next start does not send it again.
    expect(JSON.parse(localStorage.getItem(`songloft_preferences_meta:${user.id}`)!).dirtySections).toEqual([]);
  }, 60_000);

  it('signing out through the gate sends the edits, even one queued behind a flush on the wire, before the session ends', async () => {
    const user = await newUser();
    configurePreferencesSync(preferencesTransport);
    const gate = new AccountGate(user.id, { endSession: signOutSession });
    gate.start();
    await expect.poll(() => gate.getPhase().name, { timeout: 10_000 }).toBe('ready');
    await expect.poll(async () => (await remotePreferences(user.token)) !== null, { timeout: 5000 }).toBe(true);

    const { store, engine } = currentBinding();
    store.patchField('appearance', 'theme', 'light');
    const onTheWire = engine!.flushNow();
    // Sent only after the flush on the wire is answered, by which time the gate is well into its sign-out.
    store.patchField('editor', 'tabWidth', 8);
    await gate.signOut();
    await onTheWire;

    expect(gate.getPhase().name).toBe('signed-out');
    const remote = await remotePreferences(user.token);
    expect(remote?.appearance.theme).toBe('light');
    expect(remote?.editor.tabWidth).toBe(8);
    gate.dispose();
  }, 60_000);
});
