// "Your Songs": the cards of the account's live songs, newest first, within
// the chosen project scope.
import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import type { SongRecord } from '../account/localDb';
import { sameScope, type ProjectScope, type ScopeOption } from '../library/projectScope';
import { SONG_TEMPLATES, type TemplateId } from '../library/songRules';
import { exactTime, previewLines, relativeTime } from '../library/songCards';
import { searchSongs, SONG_SORTS, sortSongs, type SongSort } from '../library/songSearch';

export interface SongListProps {
  /** Already filtered to `scope`. */
  songs: SongRecord[];
  loading: boolean;
  scope: ProjectScope;
  scopeOptions: ScopeOption[];
  onScope: (scope: ProjectScope) => void;
  defaultTemplate: TemplateId;
  trashButton: { show: boolean; count: number | null };
  onOpen: (id: string) => void;
  onNew: (template: TemplateId) => void;
  onDelete: (song: SongRecord) => void;
  onOpenTrash: () => void;
  /** "Import Song": a song file into the library. */
  onImport?: () => void;
  /** Kept by the workspace, so coming back from a song finds the list as it was left. */
  search: string;
  onSearch: (query: string) => void;
  sort: SongSort;
  onSort: (sort: SongSort) => void;
}


function swatchStyle(option: ScopeOption): CSSProperties | undefined {
  const cover = option.project?.cover;
  if (!option.project) return undefined;
  return { background: cover ? `linear-gradient(${cover.angle}deg, ${cover.gradientFrom}, ${cover.gradientTo})` : 'var(--accent)' };
}

function ScopePicker({ scope, options, onScope }: { scope: ProjectScope; options: ScopeOption[]; onScope: (s: ProjectScope) => void }) {
  if (options.length === 0) return null;
  return (
    <div className="scope-picker" role="group" aria-label="Show songs from" data-testid="songs.scope">
      {options.map((o) => {
        const active = sameScope(o.scope, scope);
        return (
          <button
            key={typeof o.scope === 'string' ? o.scope : o.scope.projectId}
            type="button"
            className={active ? 'chip active' : 'chip'}
            aria-pressed={active}
            onClick={() => onScope(o.scope)}
          >
            {o.project && <span className="swatch" style={swatchStyle(o)} aria-hidden="true" />}
            {o.label}
          </button>
        );
      })}
    </div>
  );
}

/** "New Song" with its starting-template menu, which the keyboard opens, walks and closes like any menu. */
function NewSongButton({ defaultTemplate, onNew }: { defaultTemplate: TemplateId; onNew: (template: TemplateId) => void }) {
  const [open, setOpen] = useState(false);
  const wrap = useRef<HTMLDivElement>(null);
  const toggle = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!open) return;
    wrap.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      setOpen(false);
      toggle.current?.focus();
    };
    const onPointer = (e: MouseEvent) => {
      if (!wrap.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('keydown', onKey, true);
    document.addEventListener('mousedown', onPointer);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      document.removeEventListener('mousedown', onPointer);
    };
  }, [open]);
  const onMenuKey = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const items = [...(wrap.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
    const i = items.indexOf(document.activeElement as HTMLElement);
    items[(i + (e.key === 'ArrowDown' ? 1 : items.length - 1)) % items.length]?.focus();
  };
  return (
    <div
      className="split-button"
      ref={wrap}
      // Tabbing out of the menu closes it, as a click elsewhere does.
      onBlur={(e) => open && !wrap.current?.contains(e.relatedTarget as Node | null) && setOpen(false)}
    >
      <button type="button" className="button primary" data-testid="songs.new" onClick={() => onNew(defaultTemplate)}>
        New Song
      </button>
      <button
        ref={toggle}
        type="button"
        className="button primary"
        aria-label="Choose a starting template"
        aria-haspopup="menu"
        aria-expanded={open}
        data-testid="songs.new.templates"
        onClick={() => setOpen((o) => !o)}
      >
        ▾
      </button>
      {open && (
        <div className="menu" role="menu" aria-label="Starting template" onKeyDown={onMenuKey}>
          {SONG_TEMPLATES.map((t) => (
            <button
              key={t.id}
              type="button"
              role="menuitem"
              onClick={() => {
                setOpen(false);
                onNew(t.id);
              }}
            >
              {t.label}
              {t.id === defaultTemplate && <span className="menu-note">Default</span>}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

function SearchBar({ search, onSearch, sort, onSort }: Pick<SongListProps, 'search' | 'onSearch' | 'sort' | 'onSort'>) {
  return (
    <div className="song-tools" role="search">
      <input
        type="search"
        className="search-field"
        aria-label="Search songs"
        placeholder="Search titles and lyrics"
        value={search}
        data-testid="songs.search"
        onChange={(e) => onSearch(e.target.value)}
        onKeyDown={(e) => {
          // Escape empties the field first; only an empty field lets it go further.
          if (e.key === 'Escape' && search !== '') {
            e.preventDefault();
            onSearch('');
          }
        }}
      />
      <label className="sort-picker">
        <span>Sort by</span>
        <select value={sort} data-testid="songs.sort" onChange={(e) => onSort(e.target.value as SongSort)}>
          {SONG_SORTS.map((o) => (
            <option key={o.id} value={o.id}>
              {o.label}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}

export function SongList({ songs, loading, scope, scopeOptions, onScope, defaultTemplate, trashButton, onOpen, onNew, onDelete, onOpenTrash, onImport, search, onSearch, sort, onSort }: SongListProps) {
  const sorted = sortSongs(searchSongs(songs, search), sort);
  const count = trashButton.count;
  return (
    <section className="song-list" data-testid="songs.list">
      <header className="view-header">
        <h1>Your Songs</h1>
        <div className="view-actions">
          {trashButton.show && (
            <button type="button" className="button" data-testid="songs.trash.open" onClick={onOpenTrash}>
              Recently Deleted
              {count !== null && count > 0 && <span className="badge">{count === 1 ? '1 item' : `${count} items`}</span>}
            </button>
          )}
          {onImport && (
            <button type="button" className="button" data-testid="songs.import" onClick={onImport}>
              Import Song
            </button>
          )}
          <NewSongButton defaultTemplate={defaultTemplate} onNew={onNew} />
        </div>
      </header>
      <ScopePicker scope={scope} options={scopeOptions} onScope={onScope} />
      {/* A search only helps once there is something to search. */}
      {!loading && (songs.length > 0 || search !== '') && <SearchBar search={search} onSearch={onSearch} sort={sort} onSort={onSort} />}
      {loading ? (
        <div className="card-grid" aria-busy="true">
          <span className="visually-hidden">Loading your songs…</span>
          {Array.from({ length: 6 }, (_, i) => (
            <div key={i} className="song-card skeleton" aria-hidden="true" />
          ))}
        </div>
      ) : sorted.length === 0 && search.trim() !== '' ? (
        <div className="empty-state" data-testid="songs.search.empty">
          <p>No songs match “{search.trim()}”.</p>
          <button type="button" className="button" onClick={() => onSearch('')}>
            Clear search
          </button>
        </div>
      ) : sorted.length === 0 && scope !== 'all' ? (
        <div className="empty-state">
          <p>No songs here.</p>
          <button type="button" className="button" onClick={() => onScope('all')}>
            Show all songs
          </button>
        </div>
      ) : sorted.length === 0 ? (
        <div className="empty-state">
          <h2>Write your first lyric</h2>
          <p>Songs you create or import will show up here.</p>
          <button type="button" className="button primary" onClick={() => onNew(defaultTemplate)}>
            Create your first song
          </button>
        </div>
      ) : (
        <ul className="card-grid">
          {sorted.map((s) => {
            const lines = previewLines(s.lyrics);
            return (
              <li key={s.id} className="song-card" data-testid="songs.card">
                <button type="button" className="song-card-open" onClick={() => onOpen(s.id)}>
                  <span className="song-card-title" title={s.title}>
                    {s.title || 'Untitled'}
                  </span>
                  <span className="song-card-lines">
                    {lines.length > 0 ? lines.map((l, i) => <span key={i}>{l}</span>) : <span className="muted">No lyrics yet…</span>}
                  </span>
                  <span className="song-card-meta">
                    <time dateTime={s.updatedAt} title={exactTime(s.updatedAt)}>
                      {relativeTime(s.updatedAt)}
                    </time>
                    {s.genre && <span className="tag">{s.genre}</span>}
                  </span>
                </button>
                <button type="button" className="icon-button song-card-delete" aria-label="Delete song" title="Delete song" data-testid="songs.card.delete" onClick={() => onDelete(s)}>
                  <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true">
                    <path d="M9 3h6l1 2h4v2H4V5h4l1-2zm-3 6h12l-1 12H7L6 9z" fill="currentColor" />
                  </svg>
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
