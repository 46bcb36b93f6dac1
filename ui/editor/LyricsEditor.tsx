// The open song's title and lyrics, with its Save button and status line. A
// plain text field for now; autosave, the explicit save and adopting the
// stored song live here because they follow the editor's own dirty state.
import { useEffect, useRef, useState, type ChangeEvent } from 'react';
import { usePreferences } from '../settings/PreferencesProvider';
import { AutosaveTimer } from './autosave';
import { processLyrics } from './lyrics';
import './LyricsEditor.css';

export interface EditorSong {
  id: string;
  title: string;
  lyrics: string;
  bpm?: number;
  key?: string;
  genre?: string;
  metronomeSettings?: Record<string, unknown>;
}

export interface EditorSaveRequest {
  id: string;
  title: string;
  lyrics: string;
  metronomeSettings?: Record<string, unknown>;
}

export interface LyricsEditorProps {
  song: EditorSong;
  isDraft: boolean;
  saving: boolean;
  syncPending: boolean;
  onSave: (req: EditorSaveRequest) => Promise<void>;
  onStateChange: (state: { dirty: boolean; titleBlank: boolean; title: string }) => void;
  registerSave: (save: (() => Promise<void>) | null) => void;
}

const TITLE_HINT = 'Enter a title to save this song.';
export const TITLE_INPUT_ID = 'song-title-input';

function countWords(text: string): number {
  return text.match(/\S+/g)?.length ?? 0;
}

export function LyricsEditor({ song, isDraft, saving, syncPending, onSave, onStateChange, registerSave }: LyricsEditorProps) {
  const { preferences } = usePreferences();
  const general = preferences.general;
  const fileBehaviour = {
    trimTrailingWhitespace: preferences.editor.trimTrailingWhitespace,
    insertFinalNewline: preferences.editor.insertFinalNewline,
  };
  const [title, setTitle] = useState(song.title);
  const [lyrics, setLyrics] = useState(song.lyrics);
  const [dirty, setDirty] = useState(false);
  const titleBlank = title.trim() === '';

  // A save or a synced change replaces whatever the editor holds.
  useEffect(() => {
    setTitle(song.title);
    setLyrics(song.lyrics);
    setDirty(false);
  }, [song.id, song.lyrics, song.title]);

  useEffect(() => onStateChange({ dirty, titleBlank, title }), [dirty, titleBlank, title, onStateChange]);
  // Once the editor is gone there is nothing left for the guard to protect.
  useEffect(() => () => onStateChange({ dirty: false, titleBlank: false, title: '' }), [onStateChange]);

  const latest = useRef({ song, title, lyrics, fileBehaviour, onSave });
  latest.current = { song, title, lyrics, fileBehaviour, onSave };

  const explicitSave = useRef(async () => {
    const { song: s, title: t, lyrics: l, fileBehaviour: fb, onSave: save } = latest.current;
    if (!s.id) return;
    // The save handler owns the title rule and its error text.
    if (t.trim() === '') return save({ id: s.id, title: t, lyrics: l, metronomeSettings: s.metronomeSettings });
    const prepared = processLyrics(l, fb);
    if (prepared !== l) setLyrics(prepared);
    await save({ id: s.id, title: t, lyrics: prepared, metronomeSettings: s.metronomeSettings });
    setDirty(false);
  });

  useEffect(() => {
    registerSave(explicitSave.current);
    return () => registerSave(null);
  }, [registerSave]);

  const [timer] = useState(
    () =>
      new AutosaveTimer(() => {
        const { song: s, title: t, lyrics: l, fileBehaviour: fb, onSave: save } = latest.current;
        save({ id: s.id, title: t, lyrics: processLyrics(l, fb), metronomeSettings: s.metronomeSettings }).catch((e) =>
          console.error('[Autosave] save failed', e),
        );
        setDirty(false);
      }),
  );
  useEffect(() => () => timer.cancel(), [timer]);
  useEffect(() => {
    timer.restart(
      { autoSave: general.autoSave, autoSaveOnIdle: general.autoSaveOnIdle, autoSaveIdleSeconds: general.autoSaveIdleSeconds },
      { dirty, isDraft, songId: song.id, titleBlank },
    );
  }, [timer, title, lyrics, dirty, isDraft, song.id, titleBlank, general.autoSave, general.autoSaveOnIdle, general.autoSaveIdleSeconds]);

  const onTitle = (e: ChangeEvent<HTMLInputElement>) => {
    setTitle(e.target.value);
    setDirty(true);
  };
  const onLyrics = (e: ChangeEvent<HTMLTextAreaElement>) => {
    setLyrics(e.target.value);
    setDirty(true);
  };

  const status = isDraft
    ? dirty ? 'New — unsaved' : 'New'
    : dirty || saving ? 'Saving...' : syncPending ? 'Saved · syncing…' : 'Saved';
  const saveLabel = isDraft ? 'Create' : saving ? 'Saving...' : 'Save';
  const canSave = dirty && !saving && song.id !== '' && !titleBlank;
  const facts = [
    song.bpm !== undefined ? `BPM: ${song.bpm}` : null,
    song.key ? `Key: ${song.key}` : null,
    song.genre ?? null,
    `${countWords(lyrics)} words`,
  ].filter((x): x is string => x !== null);

  return (
    <section className="lyrics-editor" aria-label="Lyrics editor">
      <div className="lyrics-editor-head">
        <div className="lyrics-editor-title">
          <label htmlFor={TITLE_INPUT_ID} className="visually-hidden">
            Song title
          </label>
          <input
            id={TITLE_INPUT_ID}
            data-testid="editor.title"
            placeholder="Song Title"
            value={title}
            maxLength={255}
            disabled={!song.id}
            aria-invalid={titleBlank}
            aria-describedby={titleBlank ? `${TITLE_INPUT_ID}-error` : undefined}
            onChange={onTitle}
          />
          <p id={`${TITLE_INPUT_ID}-error`} role="status" className="lyrics-editor-hint">
            {titleBlank ? TITLE_HINT : ''}
          </p>
        </div>
        <button
          type="button"
          className={dirty ? 'button primary' : 'button'}
          data-testid="editor.save"
          disabled={!canSave}
          onClick={() => void explicitSave.current().catch((e) => console.error('[Editor] save failed', e))}
        >
          {saveLabel}
        </button>
      </div>
      <textarea
        className="lyrics-editor-text"
        data-testid="editor.lyrics"
        aria-label="Lyrics"
        placeholder="Start writing…"
        value={lyrics}
        spellCheck={preferences.general.spellCheck}
        disabled={!song.id}
        onChange={onLyrics}
      />
      <p className="lyrics-editor-status" data-testid="editor.status">
        {facts.map((f) => (
          <span key={f}>{f}</span>
        ))}
        <span data-testid="editor.save-status">{status}</span>
      </p>
    </section>
  );
}
