// The data export against the real service; only the desktop host's save
// dialog is played by the test, since no one can click it here.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { SongloftHost } from '../platform/host';
import { EXPORT_FAILED, EXPORT_READY, exportMyData } from './accountData';
import { createServiceClient, setServiceClient, type ServiceClient } from './serviceClient';
import { signIn } from './session';
import { startService, type RunningService } from './testing/serviceProcess';

let svc: RunningService;
let client: ServiceClient;

beforeAll(async () => {
  svc = await startService();
  client = createServiceClient({ url: `${svc.url}/api/trpc` });
  setServiceClient(client);
}, 60_000);

afterAll(async () => {
  setServiceClient(null);
  await svc?.close();
});

afterEach(() => {
  delete window.songloftHost;
  vi.restoreAllMocks();
});

describe('exporting my data', () => {
  it('is ready only when the file was written: a cancelled dialog says nothing, a failed write says so', async () => {
    const email = `export_${Date.now()}@example.test`;
    await svc.register(email, 'a good long password');
    const login = await client.auth.login.mutate({ email, password: 'a good long password' });
    signIn(login.token, login.user as never, true);

    const answers: (boolean | Error)[] = [false, true, new Error('Cannot write file: Permission denied')];
    const written: { suggestedName: string; contents: string }[] = [];
    const host: SongloftHost = {
      invoke: vi.fn(async (name: string, args?: object) => {
        if (name !== 'export_text_file') throw new Error(`unknown command: ${name}`);
        written.push(args as { suggestedName: string; contents: string });
        const answer = answers.shift()!;
        if (answer instanceof Error) throw answer.message;
        return answer;
      }) as SongloftHost['invoke'],
      listen: vi.fn(() => () => {}) as unknown as SongloftHost['listen'],
    };
    window.songloftHost = host;
    vi.spyOn(console, 'error').mockImplementation(() => {});

    await expect(exportMyData()).resolves.toBeNull();
    await expect(exportMyData()).resolves.toBe(EXPORT_READY);
    await expect(exportMyData()).resolves.toBe(EXPORT_FAILED);

    expect(written).toHaveLength(3);
    expect(written[1]!.suggestedName).toMatch(/^songloft-pro-data-\d{4}-\d{2}-\d{2}\.json$/);
    expect(written[1]!.contents).toContain(email);
  }, 60_000);
});
