// Against the real service on loopback: an account with more certificates than one
// page holds, matched back to every version.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createServiceClient, type ServiceClient } from '../account/serviceClient';
import { deviceClient, startService, type RunningService } from '../account/testing/serviceProcess';
import { CERTIFICATE_LIST_UNFINISHED, certificatesByVersion, listAllCertificates } from './certificates';

let svc: RunningService;
let api: ServiceClient;

beforeAll(async () => {
  svc = await startService();
  const email = `certs_${Date.now()}@example.test`;
  const password = 'a good long password';
  await svc.register(email, password);
  const { token } = await createServiceClient({ url: `${svc.url}/api/trpc` }).auth.login.mutate({ email, password });
  api = deviceClient(svc.url, token);
}, 60_000);

afterAll(async () => {
  await svc?.close();
});

/** A song with `count` versions, each one certified. */
async function certifiedSong(count: number): Promise<string> {
  const id = `song_${crypto.randomUUID()}`;
  await api.song.create.mutate({ id, title: `Certified ${count}`, lyrics: 'v1' });
  for (let n = 1; n <= count; n++) {
    if (n > 1) {
      await api.song.update.mutate({
        id,
        data: { lyrics: `v${n}` },
        versionPreferences: { minCharDiffForVersion: 0, minSecondsBetweenVersions: 0, maxVersionsPerSong: 0 },
      });
    }
    const newest = (await api.song.listVersions.query({ songId: id, limit: 1 })).items[0]!;
    await api.timestamp.create.mutate({ songId: id, versionId: newest.id });
  }
  return id;
}

describe('listAllCertificates', () => {
  it('follows the pages to the end for one song and for the whole account', async () => {
    const big = await certifiedSong(105);
    const small = await certifiedSong(2);

    const ofBig = await listAllCertificates({ songId: big }, api);
    expect(ofBig).toHaveLength(105);
    expect(new Set(ofBig.map((c) => c.versionNumber))).toEqual(new Set(Array.from({ length: 105 }, (_, i) => i + 1)));
    expect(ofBig.every((c) => c.songId === big && c.songStatus === 'active' && /^\d{4}-\d\d-\d\dT/.test(c.tsaGenTime))).toBe(true);

    // Every version the history shows finds its certificate.
    const byVersion = certificatesByVersion(ofBig);
    const versions = (await api.song.listVersions.query({ songId: big, limit: 100 })).items;
    expect(versions.filter((v) => !byVersion.has(v.id))).toEqual([]);
    expect(byVersion.get(versions[0]!.id)!.versionNumber).toBe(105);

    const everything = await listAllCertificates({}, api);
    expect(everything).toHaveLength(107);
    expect(new Set(everything.map((c) => c.id)).size).toBe(107);
    expect(everything.filter((c) => c.songId === small)).toHaveLength(2);
  }, 120_000);

  it('refuses to pass a partial list off as complete', async () => {
    const stalled = { timestamp: { list: { query: async () => ({ items: [], hasMore: true }) } } } as unknown as ServiceClient;
    await expect(listAllCertificates({}, stalled)).rejects.toThrow(CERTIFICATE_LIST_UNFINISHED);
    const looping = { timestamp: { list: { query: async () => ({ items: [], hasMore: true, nextCursor: 't1.same' }) } } } as unknown as ServiceClient;
    await expect(listAllCertificates({}, looping)).rejects.toThrow(CERTIFICATE_LIST_UNFINISHED);
  });
});
