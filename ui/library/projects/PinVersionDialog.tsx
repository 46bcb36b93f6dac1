// Choosing the take a project uses for one of its songs.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { songVersionsQuery } from '../../account/queryKeys';
import { userFacingError } from '../../account/serviceClient';
import type { DialogKit } from '../dialogKit';
import { VERSION_LIMIT_MAX, VERSION_PAGE, failureText, listVersions, setPinnedVersion } from '../versions/versionsApi';

export interface PinVersionDialogProps {
  projectId: string;
  songId: string;
  title: string;
  pinnedVersionId: string | null;
  dialogs: DialogKit;
  onClose: () => void;
}

export function PinVersionDialog({ projectId, songId, title, pinnedVersionId, dialogs, onClose }: PinVersionDialogProps) {
  const [limit, setLimit] = useState(VERSION_PAGE);
  const [choice, setChoice] = useState<string | null>(pinnedVersionId);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const versions = useQuery({
    queryKey: [...songVersionsQuery(songId), limit],
    queryFn: () => listVersions(songId, limit),
    placeholderData: (previous) => previous,
  });
  const items = versions.data?.items ?? [];

  const confirm = async () => {
    setBusy(true);
    setError(null);
    try {
      await setPinnedVersion(projectId, songId, choice);
      onClose();
    } catch (e) {
      setError(failureText(e, 'Could not update the pinned version. Please try again.'));
      setBusy(false);
    }
  };

  let list;
  if (versions.isPending) list = <p className="muted">Loading saved versions…</p>;
  else if (versions.isError && items.length === 0) list = <p className="inline-error">{userFacingError(versions.error) || 'Failed to load versions.'}</p>;
  else if (items.length === 0) list = <p className="muted">No saved versions yet — edit and save the song to create one.</p>;
  else {
    list = (
      <>
        {items.map((v, i) => (
          <label key={v.id} className="pin-choice" data-testid="project.pin-dialog.version">
            <input type="radio" name="pin-choice" checked={choice === v.id} onChange={() => setChoice(v.id)} />
            <span>
              Version {v.versionNumber}
              {i === 0 && <span className="badge">Current</span>}
              <span className="muted">
                {' '}
                {new Date(v.createdAt).toLocaleString()}
                {v.summary && ` · +${v.summary.addedLines} / -${v.summary.removedLines}`}
              </span>
            </span>
          </label>
        ))}
        {versions.data?.hasMore &&
          (limit < VERSION_LIMIT_MAX ? (
            <button type="button" className="button ghost" onClick={() => setLimit((l) => Math.min(VERSION_LIMIT_MAX, l + VERSION_PAGE))}>
              Load more versions
            </button>
          ) : (
            <p className="muted">Showing the first 100 versions.</p>
          ))}
      </>
    );
  }

  return (
    <dialogs.Modal title={`Pin version — ${title || 'Untitled'}`} role="dialog" onCancel={onClose} busy={busy} testId="project.pin-dialog">
      <p className="muted">
        The pinned version becomes this project's canonical take: stats, the manuscript, and exports use its lyrics. The song itself is never changed.
      </p>
      <div className="pin-choices" role="radiogroup" aria-label="Version">
        <label className="pin-choice" data-testid="project.pin-dialog.use-latest">
          <input type="radio" name="pin-choice" checked={choice === null} onChange={() => setChoice(null)} />
          <span>
            Use latest (no pin)
            <span className="muted"> Outputs follow the live song as it changes.</span>
          </span>
        </label>
        {list}
      </div>
      {error && (
        <p className="modal-error" role="alert" data-testid="project.pin-dialog.error">
          {error}
        </p>
      )}
      <div className="modal-actions">
        <button type="button" className="button" disabled={busy} onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="button primary"
          disabled={busy || choice === pinnedVersionId}
          onClick={() => void confirm()}
          data-testid="project.pin-dialog.confirm"
        >
          {busy ? 'Saving…' : choice === null ? 'Clear pin' : 'Pin version'}
        </button>
      </div>
    </dialogs.Modal>
  );
}
