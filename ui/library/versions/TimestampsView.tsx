// Every certificate of the account, newest first. A certificate outlives its
// song, so rows of songs in the bin or gone for good stay downloadable.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { userFacingError } from '../../account/serviceClient';
import { CERTIFICATES_QUERY, listCertificates, type CertificateSummary } from '../certificates';
import { TIMESTAMP_DISCLAIMER } from './disclaimer';
import { VERSION_LIMIT_MAX, VERSION_PAGE, fetchCertificate, saveCertificate } from './versionsApi';
import './versions.css';

const FAILED = 'Could not save that certificate. Please try again.';

export default function TimestampsView() {
  const [limit, setLimit] = useState(VERSION_PAGE);
  const [downloading, setDownloading] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const list = useQuery({
    queryKey: [...CERTIFICATES_QUERY, 'account', limit],
    queryFn: () => listCertificates(limit),
    placeholderData: (previous) => previous,
    refetchOnMount: 'always',
  });

  const download = async (c: CertificateSummary) => {
    setError(null);
    setDownloading(c.id);
    try {
      await saveCertificate(await fetchCertificate(c.id));
    } catch (e) {
      console.warn('[Timestamps] certificate not saved', e);
      setError(FAILED);
    } finally {
      setDownloading(null);
    }
  };

  const items = list.data?.items ?? [];
  let body;
  if (list.isPending) body = <p className="empty-state">Loading certificates…</p>;
  else if (list.isError && items.length === 0) {
    body = (
      <p className="inline-error" role="alert">
        {userFacingError(list.error) || 'Could not load your certificates.'}
      </p>
    );
  } else if (items.length === 0) body = <p className="empty-state">No certificates yet. Open a song’s Version History and timestamp a version to create one.</p>;
  else {
    body = (
      <>
        <ul className="certificate-list">
          {items.map((c) => (
            <li key={c.id} className="certificate-row" data-testid="timestamps.row">
              <h2>
                {c.songTitle}
                {c.versionNumber !== null && <span className="muted">Version {c.versionNumber}</span>}
                {c.songStatus === 'trashed' && (
                  <span className="badge" title="The song is in the bin. Restoring it brings it back; this certificate is unaffected either way.">
                    Song in Recently Deleted
                  </span>
                )}
                {c.songStatus === 'deleted' && (
                  <span className="badge" title="The song no longer exists. This certificate still proves what it always did.">
                    Song deleted
                  </span>
                )}
              </h2>
              <button type="button" className="button" disabled={downloading !== null} onClick={() => void download(c)} data-testid="timestamps.download">
                {downloading === c.id ? 'Preparing…' : 'Download'}
              </button>
              <dl className="certificate-facts">
                <dt>Existed on</dt>
                <dd>{new Date(c.tsaGenTime).toLocaleString()}</dd>
                <dt>Authority</dt>
                <dd>{c.tsaUrl}</dd>
                <dt>Serial</dt>
                <dd>{c.tsaSerial}</dd>
              </dl>
            </li>
          ))}
        </ul>
        {list.data?.hasMore && limit < VERSION_LIMIT_MAX && (
          <button type="button" className="button ghost" disabled={list.isFetching} onClick={() => setLimit((l) => Math.min(VERSION_LIMIT_MAX, l + VERSION_PAGE))}>
            Load more
          </button>
        )}
      </>
    );
  }

  return (
    <section className="timestamps-view" data-testid="timestamps.view">
      <header className="view-header">
        <h1>Timestamps</h1>
      </header>
      <p className="muted">
        Certificates proving when your lyrics existed. Each one verifies on its own — no account needed — and stays valid even if the song it came from is gone.
      </p>
      {error && (
        <p className="inline-error" role="alert" data-testid="timestamps.error">
          {error}
        </p>
      )}
      {body}
      <p className="muted disclaimer">{TIMESTAMP_DISCLAIMER}</p>
    </section>
  );
}
