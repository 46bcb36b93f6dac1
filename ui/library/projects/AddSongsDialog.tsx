// Adding library songs to a project: members show as added, the rest toggle.
import { useMemo, useState } from 'react';
import type { DialogKit } from '../dialogKit';
import { failureText, setProjectSongs } from './projectsApi';

export interface AddSongsDialogProps {
  projectId: string;
  items: string;
  members: string[];
  songs: { id: string; title: string }[];
  dialogs: DialogKit;
  onClose: () => void;
}

export function AddSongsDialog({ projectId, items, members, songs, dialogs, onClose }: AddSongsDialogProps) {
  const [query, setQuery] = useState('');
  const [picked, setPicked] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const shown = useMemo(() => {
    const q = query.trim().toLowerCase();
    return songs.filter((s) => (s.title || 'Untitled').toLowerCase().includes(q));
  }, [songs, query]);
  const title = `Add ${items}`;

  const add = async () => {
    setBusy(true);
    setError(null);
    try {
      await setProjectSongs(projectId, [...members, ...picked]);
      onClose();
    } catch (e) {
      setError(failureText(e, 'Could not add those songs. Please try again.'));
      setBusy(false);
    }
  };

  return (
    <dialogs.Modal title={title} role="dialog" onCancel={onClose} busy={busy} testId="project.add-songs">
      <input className="text-field" data-autofocus type="search" placeholder="Search songs…" aria-label="Search songs" value={query} onChange={(e) => setQuery(e.target.value)} />
      <ul className="add-song-list">
        {shown.length === 0 && <li className="muted">No songs match.</li>}
        {shown.map((s) => {
          const member = members.includes(s.id);
          const on = member || picked.includes(s.id);
          return (
            <li key={s.id}>
              <label className={member ? 'add-song member' : 'add-song'}>
                <input
                  type="checkbox"
                  checked={on}
                  disabled={member}
                  onChange={() => setPicked((p) => (p.includes(s.id) ? p.filter((x) => x !== s.id) : [...p, s.id]))}
                />
                <span>{s.title || 'Untitled'}</span>
                {member && <span className="muted">Added</span>}
              </label>
            </li>
          );
        })}
      </ul>
      {error && (
        <p className="modal-error" role="alert">
          {error}
        </p>
      )}
      <div className="modal-actions">
        <button type="button" className="button" disabled={busy} onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="button primary" disabled={busy || picked.length === 0} onClick={() => void add()} data-testid="project.add-songs.confirm">
          Add {picked.length}
        </button>
      </div>
    </dialogs.Modal>
  );
}
