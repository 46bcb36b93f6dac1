// The editor's "Versions" tab: the song's saved versions on the service,
// compared with the current lyrics, and what can be done with each (restore,
// delete, pin to a project, certify its date). Nothing here is kept locally:
// a restore reaches the editor through the song's own sync.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState } from 'react';
import { songVersionsQuery } from '../../account/queryKeys';
import { isNetworkFailure, service, userFacingError } from '../../account/serviceClient';
import { CERTIFICATES_QUERY, certificatesByVersion, listAllCertificates } from '../certificates';
import type { DialogKit } from '../dialogKit';
import { useSongProjects, type SongProject } from '../projects/projectsApi';
import { TIMESTAMP_DISCLAIMER } from './disclaimer';
import { deleteMessage } from './versionText';
import { compareLines } from './lineDiff';
import {
  VERSION_LIMIT_MAX,
  VERSION_PAGE,
  createCertificate,
  deleteVersion,
  failureText,
  fetchCertificate,
  listVersions,
  restoreVersion,
  saveCertificate,
  setPinnedVersion,
  type SongVersion,
} from './versionsApi';
import './versions.css';

export interface VersionHistoryPanelProps {
  /** None for a draft or when no song is open. */
  songId: string | null;
  /** The lyrics the versions are compared with. */
  currentLyrics: string;
  /** Pulls the song from the service into the local database, so the editor adopts a restored version. */
  pull: () => Promise<void>;
  dialogs: DialogKit;
}

export default function VersionHistoryPanel(props: VersionHistoryPanelProps) {
  if (!props.songId) {
    return <p className="empty-state">Create or open a song to browse its version history.</p>;
  }
  // Everything the panel remembers belongs to one song.
  return <History key={props.songId} {...props} songId={props.songId} />;
}

const localTime = (iso: string) => new Date(iso).toLocaleString();

type Pending = { kind: 'restore' | 'delete' | 'timestamp'; version: SongVersion } | null;

function History({ songId, currentLyrics, pull, dialogs }: VersionHistoryPanelProps & { songId: string }) {
  const [limit, setLimit] = useState(VERSION_PAGE);
  const [selected, setSelected] = useState<number | null>(null);
  const [menuFor, setMenuFor] = useState<number | null>(null);
  const [pending, setPending] = useState<Pending>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [busy, setBusy] = useState<'restore' | 'delete' | 'timestamp' | 'download' | 'pin' | null>(null);

  const versions = useQuery({
    queryKey: [...songVersionsQuery(songId), limit],
    queryFn: () => listVersions(songId, limit),
    placeholderData: (previous) => previous,
    // Other devices add versions and certificates; opening the tab shows them.
    refetchOnMount: 'always',
  });
  const certificates = useQuery({ queryKey: [...CERTIFICATES_QUERY, songId], queryFn: () => listAllCertificates({ songId }), refetchOnMount: 'always' });
  // New lyrics arriving (a save here, or a change pulled from elsewhere) usually mean a new version.
  const { refetch } = versions;
  const firstLyrics = useRef(currentLyrics);
  useEffect(() => {
    if (currentLyrics === firstLyrics.current) return;
    firstLyrics.current = currentLyrics;
    void refetch();
  }, [currentLyrics, refetch]);
  const byVersion = useMemo(() => certificatesByVersion(certificates.data ?? []), [certificates.data]);
  const { memberOf } = useSongProjects(songId);

  const items = versions.data?.items ?? [];
  const currentNumber = items.find((v) => v.lyrics === currentLyrics)?.versionNumber ?? null;
  const newestNumber = items[0]?.versionNumber ?? null;
  // The selection starts on the newest version and stays while its number is listed.
  const shown = items.find((v) => v.versionNumber === selected) ?? items[0] ?? null;

  const begin = (p: NonNullable<Pending>) => {
    setActionError(null);
    setMenuFor(null);
    setPending(p);
  };

  const run = async (kind: NonNullable<typeof busy>, op: () => Promise<void>) => {
    setBusy(kind);
    try {
      await op();
    } finally {
      setBusy(null);
    }
  };

  const confirmRestore = (v: SongVersion) =>
    run('restore', async () => {
      setPending(null);
      try {
        await restoreVersion(songId, v.versionNumber, pull);
      } catch (e) {
        // A lost answer is not a refusal: when the song now holds that version's lyrics the restore went through.
        if (isNetworkFailure(e) && (await restoredMeanwhile(songId, v.lyrics, pull))) return;
        setActionError(failureText(e, 'Unable to restore this version. Please check your connection and try again.'));
      }
    });

  const confirmDelete = (v: SongVersion) =>
    run('delete', async () => {
      setPending(null);
      try {
        await deleteVersion(songId, v.versionNumber);
      } catch (e) {
        setActionError(failureText(e, 'Unable to delete this version.'));
      }
    });

  const writeCertificate = async (certificate: unknown, failure: string) => {
    try {
      await saveCertificate(certificate);
    } catch (e) {
      console.warn('[Versions] certificate file not written', e);
      setActionError(failure);
    }
  };

  const confirmTimestamp = (v: SongVersion) =>
    run('timestamp', async () => {
      setPending(null);
      let certificate: unknown;
      try {
        certificate = await createCertificate(songId, v.id);
      } catch (e) {
        // A lost answer is not a refusal: the service may have issued the certificate anyway.
        const issued = isNetworkFailure(e) ? await issuedMeanwhile(songId, v.id) : null;
        if (issued === null) {
          setActionError(
            isNetworkFailure(e)
              ? 'Could not reach the service to create a timestamp. If it was issued, this version will show it once you are back online.'
              : failureText(e, 'Could not create a timestamp. Nothing was recorded.'),
          );
          return;
        }
        certificate = issued;
      }
      await writeCertificate(
        certificate,
        'The certificate was created and is saved to your account, but the file could not be written. Use the download action on this version to try again.',
      );
    });

  const download = (certificateId: string) =>
    run('download', async () => {
      setActionError(null);
      setMenuFor(null);
      let certificate: unknown;
      try {
        certificate = await fetchCertificate(certificateId);
      } catch (e) {
        console.warn('[Versions] certificate not fetched', e);
        setActionError('Could not save that certificate.');
        return;
      }
      await writeCertificate(certificate, 'Could not save that certificate.');
    });

  const togglePin = (v: SongVersion, project: SongProject) =>
    run('pin', async () => {
      setMenuFor(null);
      try {
        await setPinnedVersion(project.id, songId, project.pinnedVersionId === v.id ? null : v.id);
      } catch (e) {
        setActionError(failureText(e, 'Could not update the pin.'));
      }
    });

  let body;
  if (versions.isPending) body = <p className="empty-state">Loading saved versions…</p>;
  else if (versions.isError && items.length === 0) {
    body = (
      <p className="inline-error" role="alert">
        {userFacingError(versions.error) || 'Failed to load versions.'}
      </p>
    );
  } else if (items.length === 0) body = <p className="empty-state">No saved versions yet.</p>;
  else {
    body = (
      <>
        <ul className="version-list" role="listbox" aria-label="Saved versions" data-testid="editor.versions.list">
          {items.map((v) => (
            <VersionRow
              key={v.id}
              version={v}
              current={v.versionNumber === currentNumber}
              selected={v.versionNumber === shown?.versionNumber}
              certified={byVersion.get(v.id)?.tsaGenTime ?? null}
              onSelect={() => setSelected(v.versionNumber)}
            />
          ))}
        </ul>
        {versions.data?.hasMore &&
          (limit < VERSION_LIMIT_MAX ? (
            <button type="button" className="button ghost" disabled={versions.isFetching} onClick={() => setLimit((l) => Math.min(VERSION_LIMIT_MAX, l + VERSION_PAGE))}>
              Load more versions
            </button>
          ) : (
            <p className="muted">Showing the first 100 versions.</p>
          ))}
        {shown && (
          <section className="version-detail" aria-label={`Version ${shown.versionNumber}`}>
            <div className="version-actions">
              <button
                type="button"
                className="button primary"
                disabled={busy !== null || shown.lyrics === currentLyrics}
                onClick={() => begin({ kind: 'restore', version: shown })}
                data-testid="editor.versions.restore"
              >
                {busy === 'restore' ? 'Restoring…' : 'Restore'}
              </button>
              {items.length > 1 && shown.versionNumber !== newestNumber && shown.versionNumber !== currentNumber && (
                <button
                  type="button"
                  className="button danger-quiet"
                  disabled={busy !== null}
                  onClick={() => begin({ kind: 'delete', version: shown })}
                  data-testid="editor.versions.delete"
                >
                  Delete
                </button>
              )}
              {memberOf.length > 0 && (
                <PinMenu
                  version={shown}
                  projects={memberOf}
                  open={menuFor === shown.versionNumber}
                  disabled={busy !== null}
                  onOpen={() => {
                    setActionError(null);
                    setMenuFor(menuFor === shown.versionNumber ? null : shown.versionNumber);
                  }}
                  onClose={() => setMenuFor(null)}
                  onChoose={(p) => void togglePin(shown, p)}
                />
              )}
              {certificates.isSuccess &&
                (byVersion.has(shown.id) ? (
                  <button
                    type="button"
                    className="button"
                    title="Save the proof-of-date certificate for this version"
                    aria-label={`Save the certificate for version ${shown.versionNumber}`}
                    disabled={busy !== null}
                    onClick={() => void download(byVersion.get(shown.id)!.id)}
                    data-testid="editor.versions.timestamp-download"
                  >
                    {busy === 'download' ? 'Preparing…' : 'Save certificate'}
                  </button>
                ) : (
                  <button
                    type="button"
                    className="button"
                    title="Create a proof-of-date certificate for this version"
                    aria-label={`Timestamp version ${shown.versionNumber}`}
                    disabled={busy !== null}
                    onClick={() => begin({ kind: 'timestamp', version: shown })}
                    data-testid="editor.versions.timestamp"
                  >
                    {busy === 'timestamp' ? 'Timestamping…' : 'Timestamp'}
                  </button>
                ))}
            </div>
            <Comparison version={shown} currentLyrics={currentLyrics} />
          </section>
        )}
      </>
    );
  }

  return (
    <div className="version-history" data-testid="editor.versions">
      <header>
        <h2>Version History</h2>
        <p className="muted">Compare saved drafts and restore older lyrics.</p>
      </header>
      {actionError && (
        <p className="inline-error" role="alert" data-testid="editor.versions.action-error">
          {actionError}
        </p>
      )}
      {body}
      {pending?.kind === 'restore' && (
        <dialogs.Confirm
          title="Restore version?"
          message={`Restore version ${pending.version.versionNumber}? This will replace the current lyrics with that saved draft.`}
          confirm="Restore version"
          onCancel={() => setPending(null)}
          onConfirm={() => void confirmRestore(pending.version)}
          testId="editor.versions.confirm"
        />
      )}
      {pending?.kind === 'delete' && (
        <dialogs.Confirm
          title="Delete version?"
          message={deleteMessage(pending.version)}
          confirm="Delete version"
          onCancel={() => setPending(null)}
          onConfirm={() => void confirmDelete(pending.version)}
          testId="editor.versions.confirm"
        />
      )}
      {pending?.kind === 'timestamp' && (
        <dialogs.Modal title="Create a proof-of-date certificate?" onCancel={() => setPending(null)} testId="editor.versions.confirm">
          <p>
            This records that version {pending.version.versionNumber} existed today, in a form anyone can verify without a Songloft Zez account. Only a fingerprint
            of your lyrics is sent — the lyrics themselves never leave your account.
          </p>
          <p className="muted disclaimer">{TIMESTAMP_DISCLAIMER}</p>
          <div className="modal-actions">
            <button type="button" className="button" data-autofocus onClick={() => setPending(null)} data-testid="dialog.cancel">
              Cancel
            </button>
            <button type="button" className="button primary" onClick={() => void confirmTimestamp(pending.version)} data-testid="dialog.confirm">
              Create certificate
            </button>
          </div>
        </dialogs.Modal>
      )}
    </div>
  );
}

/** Whether the service's song already holds these lyrics (a restore whose answer was lost); pulls it when so. */
async function restoredMeanwhile(songId: string, lyrics: string, pull: () => Promise<void>): Promise<boolean> {
  try {
    const song = (await service().song.get.query({ id: songId })) as { lyrics: string | null };
    if ((song.lyrics ?? '') !== lyrics) return false;
    await pull();
    return true;
  } catch (e) {
    console.warn('[Versions] could not check for a restore made without an answer', e);
    return false;
  }
}

/** The certificate of a version, when the service holds one; null when it does not or cannot be asked. */
async function issuedMeanwhile(songId: string, versionId: string): Promise<unknown> {
  try {
    const found = (await listAllCertificates({ songId })).find((c) => c.songVersionId === versionId);
    return found ? await fetchCertificate(found.id) : null;
  } catch (e) {
    console.warn('[Versions] could not check for a certificate issued without an answer', e);
    return null;
  }
}

function VersionRow(p: { version: SongVersion; current: boolean; selected: boolean; certified: string | null; onSelect: () => void }) {
  const v = p.version;
  const stamped = p.certified ?? v.timestampedAt;
  return (
    <li
      role="option"
      aria-selected={p.selected}
      tabIndex={0}
      className={p.selected ? 'version-row selected' : 'version-row'}
      onClick={p.onSelect}
      onKeyDown={(e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          p.onSelect();
        }
      }}
      data-testid="editor.versions.row"
      data-version={v.versionNumber}
    >
      <span className="version-name">
        Version {v.versionNumber}
        {p.current && <span className="badge">Current</span>}
      </span>
      <span className="muted version-time">{localTime(v.createdAt)}</span>
      <span className="version-chips">
        {stamped && (
          <span className="tag stamped" title={`Authorship timestamp issued ${localTime(stamped)}`} data-testid="editor.versions.timestamp-badge">
            Timestamped
          </span>
        )}
        {v.pinnedInProjects.map((pin) => (
          <span key={pin.projectId} className="tag" title={`Pinned in ${pin.projectName}`}>
            {pin.projectName}
          </span>
        ))}
        {v.summary && (
          <span className="muted version-summary">
            +{v.summary.addedLines} / -{v.summary.removedLines}
          </span>
        )}
      </span>
    </li>
  );
}

const MARK = { unchanged: '·', added: '+', removed: '-' } as const;

function Comparison({ version, currentLyrics }: { version: SongVersion; currentLyrics: string }) {
  const diff = useMemo(() => compareLines(version.lyrics, currentLyrics), [version.lyrics, currentLyrics]);
  const s = diff.summary;
  return (
    <div className="version-compare" data-testid="editor.versions.compare">
      <h3>Comparing version {version.versionNumber} to current lyrics</h3>
      <p className="muted" data-testid="editor.versions.compare-summary">
        {s.addedLines} added · {s.removedLines} removed · {s.unchangedLines} unchanged
      </p>
      <ol className="diff-lines">
        {diff.lines.map((l, i) => (
          <li key={i} className={`diff-${l.type}`}>
            <span className="diff-mark" aria-label={l.type}>
              {MARK[l.type]}
            </span>
            <span className="diff-numbers">
              {l.previousLineNumber ?? '—'} / {l.nextLineNumber ?? '—'}
            </span>
            <span className="diff-text">{l.text}</span>
          </li>
        ))}
      </ol>
    </div>
  );
}

function PinMenu(p: {
  version: SongVersion;
  projects: SongProject[];
  open: boolean;
  disabled: boolean;
  onOpen: () => void;
  onClose: () => void;
  onChoose: (project: SongProject) => void;
}) {
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const { open } = p;
  const closeRef = useRef(p.onClose);
  closeRef.current = p.onClose;
  useEffect(() => {
    if (!open) return;
    const onClose = () => closeRef.current();
    menu.current?.querySelector<HTMLElement>('[role="menuitemcheckbox"]')?.focus();
    const outside = (e: Event) => {
      const t = e.target as Node | null;
      if (t && (menu.current?.contains(t) || button.current?.contains(t))) return;
      onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      onClose();
      button.current?.focus();
    };
    document.addEventListener('pointerdown', outside, true);
    document.addEventListener('scroll', outside, true);
    window.addEventListener('resize', onClose);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', outside, true);
      document.removeEventListener('scroll', outside, true);
      window.removeEventListener('resize', onClose);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);
  return (
    <span className="pin-menu">
      <button
        ref={button}
        type="button"
        className="button"
        aria-haspopup="menu"
        aria-expanded={p.open}
        disabled={p.disabled}
        onClick={p.onOpen}
        data-testid="editor.versions.pin"
      >
        Pin…
      </button>
      {p.open && (
        <div ref={menu} className="menu" role="menu" aria-label={`Pin version ${p.version.versionNumber} to a project`}>
          <p className="menu-note">Pin version {p.version.versionNumber} to a project</p>
          {p.projects.map((project) => {
            const checked = project.pinnedVersionId === p.version.id;
            return (
              <button key={project.id} type="button" role="menuitemcheckbox" aria-checked={checked} onClick={() => p.onChoose(project)}>
                <span>{project.name}</span>
                <span aria-hidden="true">{checked ? '✓' : ''}</span>
              </button>
            );
          })}
        </div>
      )}
    </span>
  );
}
