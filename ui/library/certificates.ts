// Proof-of-date certificates live on the service, which hands them out a page at a
// time. Anything that matches certificates to versions needs all of them: a version
// whose certificate sits on a later page would look uncertified.
import { service, type ServiceClient } from '../account/serviceClient';

export interface CertificateSummary {
  id: string;
  songId: string | null;
  songVersionId: string;
  songTitle: string;
  versionNumber: number | null;
  songStatus: 'active' | 'trashed' | 'deleted';
  tsaGenTime: string;
  tsaUrl: string;
  tsaSerial: string;
}

const PAGE_SIZE = 100;
// Far beyond any real account; stops a service that keeps answering "more" from looping forever.
const MAX_PAGES = 1000;

export const CERTIFICATE_LIST_UNFINISHED = 'The service did not say where the list of certificates continues.';

const iso = (v: unknown): string => (v instanceof Date ? v.toISOString() : String(v));

function toSummary(i: Record<string, unknown>): CertificateSummary {
  return {
    id: String(i.id),
    songId: typeof i.songId === 'string' ? i.songId : null,
    songVersionId: String(i.songVersionId),
    songTitle: String(i.songTitle ?? ''),
    versionNumber: typeof i.versionNumber === 'number' ? i.versionNumber : null,
    songStatus: i.songStatus as CertificateSummary['songStatus'],
    tsaGenTime: iso(i.tsaGenTime),
    tsaUrl: String(i.tsaUrl ?? ''),
    tsaSerial: String(i.tsaSerial ?? ''),
  };
}

/** Every certificate of one song (with `songId`) or of the whole account, newest first. */
export async function listAllCertificates(scope: { songId?: string } = {}, client: ServiceClient = service()): Promise<CertificateSummary[]> {
  const all: CertificateSummary[] = [];
  let cursor: string | null = null;
  for (let page = 0; page < MAX_PAGES; page++) {
    const r = (await client.timestamp.list.query({ ...scope, limit: PAGE_SIZE, cursor })) as {
      items: Record<string, unknown>[];
      hasMore: boolean;
      nextCursor?: string | null;
    };
    all.push(...r.items.map(toSummary));
    if (!r.hasMore) return all;
    // A partial list would pass for a complete one; say so instead.
    if (!r.nextCursor || r.nextCursor === cursor) throw new Error(CERTIFICATE_LIST_UNFINISHED);
    cursor = r.nextCursor;
  }
  throw new Error(CERTIFICATE_LIST_UNFINISHED);
}

/** The certificate of each certified version, by version id. */
export function certificatesByVersion(certificates: readonly CertificateSummary[]): Map<string, CertificateSummary> {
  return new Map(certificates.map((c) => [c.songVersionId, c]));
}

/** Key prefix of every certificate list in the query cache. */
export const CERTIFICATES_QUERY = ['timestamp.list'] as const;

/** The newest `limit` certificates of the account (the Timestamps view grows this limit). */
export async function listCertificates(limit: number, client: ServiceClient = service()): Promise<{ items: CertificateSummary[]; hasMore: boolean }> {
  const r = (await client.timestamp.list.query({ limit })) as { items: Record<string, unknown>[]; hasMore: boolean };
  return { items: r.items.map(toSummary), hasMore: r.hasMore };
}
