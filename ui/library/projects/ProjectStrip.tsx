// The open song's projects, above the editor: a chip per project, and a
// popover to add the song to others or to a new album named on the spot.
import { useEffect, useRef, useState } from 'react';
import { userFacingError } from '../../account/serviceClient';
import { CoverArt } from './CoverArt';
import { coverOf, defaultCover } from './cover';
import { addSongToProject, createFailureText, createProject, failureText, removeSongFromProject, useSongProjects } from './projectsApi';
import './projects.css';

export default function ProjectStrip({ songId }: { songId: string }) {
  const { all, memberOf, error: loadError } = useSongProjects(songId);
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const addButton = useRef<HTMLButtonElement>(null);
  const popover = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const outside = (e: Event) => {
      const t = e.target as Node | null;
      if (t && (popover.current?.contains(t) || addButton.current?.contains(t))) return;
      setOpen(false);
    };
    document.addEventListener('pointerdown', outside, true);
    return () => document.removeEventListener('pointerdown', outside, true);
  }, [open]);

  const act = async (op: () => Promise<unknown>, fallback: (e: unknown) => string) => {
    setBusy(true);
    setError(null);
    try {
      await op();
    } catch (e) {
      setError(fallback(e));
    } finally {
      setBusy(false);
    }
  };

  const memberIds = new Set(memberOf.map((p) => p.id));
  const q = query.trim();
  const shown = all.filter((p) => p.name.toLowerCase().includes(q.toLowerCase()));
  const exact = all.some((p) => p.name.trim().toLowerCase() === q.toLowerCase());

  const toggle = (projectId: string) =>
    act(
      () => (memberIds.has(projectId) ? removeSongFromProject(projectId, songId) : addSongToProject(projectId, songId)),
      (e) => failureText(e, 'Could not update the project. Please try again.'),
    );
  const createAndAdd = () =>
    act(async () => {
      const p = await createProject({ name: q, type: 'album', cover: defaultCover(q) });
      await addSongToProject(p.id, songId);
      setQuery('');
    }, createFailureText);

  return (
    <div className="project-strip" data-testid="editor.projects">
      <span className="muted">Projects:</span>
      {memberOf.map((p) => (
        <span key={p.id} className="chip project-chip" data-testid="editor.projects.chip">
          <CoverArt cover={coverOf(p)} size={16} />
          {p.name}
          <button type="button" className="icon-button" aria-label={`Remove from ${p.name}`} disabled={busy} onClick={() => void toggle(p.id)}>
            ×
          </button>
        </span>
      ))}
      <span className="strip-add">
        <button
          ref={addButton}
          type="button"
          className="chip"
          aria-haspopup="dialog"
          aria-expanded={open}
          onClick={() => {
            setError(null);
            setOpen((o) => !o);
          }}
          data-testid="editor.projects.add"
        >
          + Add
        </button>
        {open && (
          <div
            ref={popover}
            className="menu strip-popover"
            role="dialog"
            aria-label="Add song to projects"
            onKeyDown={(e) => {
              if (e.key !== 'Escape') return;
              e.preventDefault();
              e.stopPropagation();
              setOpen(false);
              addButton.current?.focus();
            }}
          >
            <input
              className="text-field"
              autoFocus
              placeholder="Search or create…"
              aria-label="Search or create…"
              value={query}
              onChange={(e) => setQuery(e.target.value)}
              data-testid="editor.projects.search"
            />
            {loadError && all.length === 0 ? (
              <p className="menu-note" role="alert">
                {userFacingError(loadError)} Projects are kept on the service.
              </p>
            ) : (
              all.length === 0 && !q && <p className="menu-note">No projects yet. Type a name to create one.</p>
            )}
            <div role="listbox" aria-label="Projects" aria-multiselectable="true">
              {shown.map((p) => (
                <button key={p.id} type="button" role="option" aria-selected={memberIds.has(p.id)} disabled={busy} onClick={() => void toggle(p.id)}>
                  <span className="strip-option">
                    <CoverArt cover={coverOf(p)} size={16} />
                    {p.name}
                    <span className="menu-note">{p.songCount}</span>
                  </span>
                  <span aria-hidden="true">{memberIds.has(p.id) ? '✓' : ''}</span>
                </button>
              ))}
            </div>
            {q && !exact && (
              <button type="button" disabled={busy} onClick={() => void createAndAdd()} data-testid="editor.projects.create">
                Create "{q}"
              </button>
            )}
            {error && (
              <p className="inline-error" role="alert">
                {error}
              </p>
            )}
          </div>
        )}
      </span>
    </div>
  );
}
