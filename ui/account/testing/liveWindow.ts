// This window pointed at a service started for one test file: its client,
// in-memory locks in place of the browser's, and fresh users signed in on it.
import { setLockManagerForTests } from '../../platform/locks';
import { MemoryLockManager } from '../../platform/memoryLocks';
import { createServiceClient, setServiceClient, type ServiceClient } from '../serviceClient';
import { signIn } from '../session';
import { startService, type RunningService } from './serviceProcess';

export async function openLiveWindow(): Promise<{ svc: RunningService; client: ServiceClient }> {
  const svc = await startService();
  const client = createServiceClient({ url: `${svc.url}/api/trpc` });
  setServiceClient(client);
  setLockManagerForTests(new MemoryLockManager());
  return { svc, client };
}

export async function closeLiveWindow(svc: RunningService | undefined): Promise<void> {
  setServiceClient(null);
  setLockManagerForTests(undefined);
  await svc?.close();
}

let n = 0;

/** Registers a new user and signs this window in as them. */
export async function signInNewUser(svc: RunningService, client: ServiceClient, prefix: string) {
  const email = `${prefix}${++n}_${Date.now()}@example.test`;
  const password = 'a good long password';
  await svc.register(email, password);
  const login = await client.auth.login.mutate({ email, password });
  signIn(login.token, login.user as never, true);
  return { id: login.user.id, token: login.token, email, password };
}
