// The open song's title and lyrics, with its Save button and status line.
// Autosave, the explicit save and adopting the stored song live here because
// they follow the editor's own dirty state; the lyrics field itself, with its
// analysis overlay and keys, is LyricsField.
import { Fragment, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ChangeEvent, type ReactNode } from 'react';
import type { SongContent } from '../account/localDb';
import { usePreferences } from '../settings/PreferencesProvider';
import { AutosaveTimer } from './autosave';
import { TITLE_INPUT_ID } from './ids';
import { offsetAfterCleanup, processLyrics } from './lyrics';
import { LyricsField, type DictationFieldApi, type EditorSeams, type FieldSettings, type LyricsFieldApi } from './LyricsField';
import { readingMinutes, statistics } from './statistics';
import { saveStatusText } from './status';
import type { EditorWordService } from './wordService';
import './LyricsEditor.css';

export interface EditorSong extends SongContent {
  id: string;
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
  /** The service is unreachable: pending changes are safe here and wait to be sent. */
  syncWaiting?: boolean;
  onSave: (req: EditorSaveRequest) => Promise<void>;
  onStateChange: (state: EditorState) => void;
  /** The registered save takes a title to use in place of a blank one (the guard's way out that keeps the lyrics). */
  registerSave: (save: ((titleOverride?: string) => Promise<void>) | null) => void;
  /** The song's metronome panel, supplied by the shell; its changes are edits of the song like the lyrics. */
  metronome?: (props: MetronomeSlotProps) => ReactNode;
  /** Insert at the caret and set the lyrics, for the workspace's flows (dictation, word clicks, import). */
  registerEditor?: (api: LyricsFieldApi | null) => void;
  /** What other features plug into the lyrics field. */
  seams?: EditorSeams;
  /** The word procedures; the service's own unless a test answers for it. */
  words?: EditorWordService;
  /** Dictation into the lyrics, supplied by the shell; absent means no mic button. */
  dictation?: (props: DictationSlotProps) => ReactNode;
  /** File buttons (import, export) beside Save, given the song as edited, unsaved changes included. */
  fileActions?: (state: FileActionsState) => ReactNode;
}

export interface FileActionsState {
  isDraft: boolean;
  song: EditorSong;
}

/** Where dictation's pieces go and what it may do to the lyrics. */
export interface DictationSlotProps {
  /** Only a stored song can be dictated into. */
  saved: boolean;
  editor: DictationFieldApi;
  /** The editor header (mic button) and the line above the lyrics (error text); null until laid out. */
  header: HTMLElement | null;
  above: HTMLElement | null;
}

export interface MetronomeSlotProps {
  settings: Record<string, unknown> | undefined;
  onChange: (settings: object) => void;
  /** The song id when its saved metronome is switched on, so opening it can start the click. */
  autoStartKey: string;
}

export interface EditorState {
  dirty: boolean;
  titleBlank: boolean;
  title: string;
  /** The title a song with a blank title can fall back on: the stored one, or the default for a new song. */
  fallbackTitle: string;
}

const TITLE_HINT = 'Enter a title to save this song.';
const DEFAULT_TITLE = 'Untitled Song';

interface OwnSave {
  id: string;
  title: string;
  lyrics: string;
}
const OWN_SAVES_KEPT = 20;

export function LyricsEditor({ song, isDraft, saving, syncPending, syncWaiting = false, onSave, onStateChange, registerSave, metronome, registerEditor, seams, words, dictation, fileActions }: LyricsEditorProps) {
  const { preferences } = usePreferences();
  const general = preferences.general;
  const fileBehaviour = {
    trimTrailingWhitespace: preferences.editor.trimTrailingWhitespace,
    insertFinalNewline: preferences.editor.insertFinalNewline,
  };
  const [title, setTitle] = useState(song.title);
  const [lyrics, setLyrics] = useState(song.lyrics);
  const [metronomeSettings, setMetronomeSettings] = useState(song.metronomeSettings);
  const [dirty, setDirty] = useState(false);
  const titleBlank = title.trim() === '';
  // Counts edits, so a save that took a while knows whether the user went on typing meanwhile.
  const edits = useRef(0);

  // What this editor sent and has not yet seen come back as the stored song.
  // Clean-up applies to the stored copy only, so the echo of our own save
  // differs from the editor text; taking it would break the line being typed.
  const ownSaves = useRef<OwnSave[]>([]);
  const rememberSave = (save: OwnSave) => {
    // A save that changes nothing stored never comes back; only a draft's create always does.
    const comesBack = isDraft || save.title !== song.title || save.lyrics !== song.lyrics;
    if (comesBack) ownSaves.current = [...ownSaves.current, save].slice(-OWN_SAVES_KEPT);
  };
  const forgetSave = (save: OwnSave) => {
    ownSaves.current = ownSaves.current.filter((s) => s !== save);
  };
  const shown = useRef({ id: song.id, isDraft });
  const dictationApi = useRef<DictationFieldApi>(null);
  const [dictationHeader, setDictationHeader] = useState<HTMLElement | null>(null);
  const [dictationAbove, setDictationAbove] = useState<HTMLElement | null>(null);
  // One handle for the editor's life, so the dictation session is not disturbed by re-renders.
  const dictationEditor = useMemo<DictationFieldApi>(
    () => ({
      value: () => dictationApi.current?.value() ?? '',
      cursor: () => dictationApi.current?.cursor() ?? -1,
      apply: (text, caret) => dictationApi.current?.apply(text, caret),
      caretBox: (offset) => dictationApi.current?.caretBox(offset) ?? null,
      resetCursor: () => dictationApi.current?.resetCursor(),
    }),
    [],
  );

  // A synced change (or another song) replaces whatever the editor holds; our own save coming back does not.
  useEffect(() => {
    const before = shown.current;
    shown.current = { id: song.id, isDraft };
    const echo = ownSaves.current.findIndex(
      (s) =>
        s.title === song.title &&
        s.lyrics === song.lyrics &&
        // A draft's first save comes back under the id the create gave it.
        (s.id === song.id || (before.isDraft && s.id === before.id)),
    );
    if (echo >= 0) {
      ownSaves.current = ownSaves.current.slice(echo + 1);
      return;
    }
    ownSaves.current = [];
    dictationApi.current?.resetCursor();
    setTitle(song.title);
    setLyrics(song.lyrics);
    setMetronomeSettings(song.metronomeSettings);
    setDirty(false);
    // Only a change of what is stored decides; the draft flag changes together with the id.
  }, [song.id, song.lyrics, song.title]);

  const fallbackTitle = isDraft || song.title.trim() === '' ? DEFAULT_TITLE : song.title;
  useEffect(() => onStateChange({ dirty, titleBlank, title, fallbackTitle }), [dirty, titleBlank, title, fallbackTitle, onStateChange]);
  // Once the editor is gone there is nothing left for the guard to protect.
  useEffect(() => () => onStateChange({ dirty: false, titleBlank: false, title: '', fallbackTitle: '' }), [onStateChange]);

  // Replacing the text puts the caret at its end; a save puts it back where the writer was.
  const lyricsRef = useRef<HTMLTextAreaElement>(null);
  const keepSelection = useRef<[number, number] | null>(null);
  useLayoutEffect(() => {
    const range = keepSelection.current;
    keepSelection.current = null;
    if (range && lyricsRef.current) lyricsRef.current.setSelectionRange(range[0], range[1]);
  }, [lyrics]);

  const latest = useRef({ song, title, lyrics, metronomeSettings, fileBehaviour, onSave, rememberSave, forgetSave });
  latest.current = { song, title, lyrics, metronomeSettings, fileBehaviour, onSave, rememberSave, forgetSave };

  const explicitSave = useRef(async (titleOverride?: string) => {
    const { song: s, lyrics: l, fileBehaviour: fb, onSave: save, rememberSave: remember, forgetSave: forget } = latest.current;
    let t = latest.current.title;
    if (!s.id) return;
    if (titleOverride !== undefined && t.trim() === '') {
      t = titleOverride;
      setTitle(t);
    }
    // The save handler owns the title rule and its error text.
    if (t.trim() === '') return save({ id: s.id, title: t, lyrics: l, metronomeSettings: latest.current.metronomeSettings });
    const prepared = processLyrics(l, fb);
    if (prepared !== l) {
      const field = lyricsRef.current;
      if (field) {
        keepSelection.current = [offsetAfterCleanup(l, field.selectionStart, fb), offsetAfterCleanup(l, field.selectionEnd, fb)];
      }
      setLyrics(prepared);
    }
    const mine: OwnSave = { id: s.id, title: t, lyrics: prepared };
    remember(mine);
    const editsBefore = edits.current;
    try {
      await save({ id: s.id, title: t, lyrics: prepared, metronomeSettings: latest.current.metronomeSettings });
    } catch (e) {
      forget(mine);
      throw e;
    }
    // A create waits for the service; what was typed meanwhile is not saved yet.
    if (edits.current === editsBefore) setDirty(false);
  });

  useEffect(() => {
    registerSave(explicitSave.current);
    return () => registerSave(null);
  }, [registerSave]);

  const [timer] = useState(
    () =>
      new AutosaveTimer(() => {
        const { song: s, title: t, lyrics: l, fileBehaviour: fb, onSave: save, rememberSave: remember, forgetSave: forget } = latest.current;
        const mine: OwnSave = { id: s.id, title: t, lyrics: processLyrics(l, fb) };
        remember(mine);
        save({ ...mine, metronomeSettings: latest.current.metronomeSettings }).catch((e) => {
          forget(mine);
          console.error('[Autosave] save failed', e);
        });
        setDirty(false);
      }),
  );
  useEffect(() => () => timer.cancel(), [timer]);
  useEffect(() => {
    timer.restart(
      { autoSave: general.autoSave, autoSaveOnIdle: general.autoSaveOnIdle, autoSaveIdleSeconds: general.autoSaveIdleSeconds },
      { dirty, isDraft, songId: song.id, titleBlank },
    );
  }, [timer, title, lyrics, metronomeSettings, dirty, isDraft, song.id, titleBlank, general.autoSave, general.autoSaveOnIdle, general.autoSaveIdleSeconds]);

  const onTitle = (e: ChangeEvent<HTMLInputElement>) => {
    edits.current++;
    setTitle(e.target.value);
    setDirty(true);
  };
  const onMetronome = useRef((next: object) => {
    edits.current++;
    setMetronomeSettings(next as Record<string, unknown>);
    setDirty(true);
  }).current;
  const onLyrics = useCallback((text: string) => {
    edits.current++;
    setLyrics(text);
    setDirty(true);
  }, []);

  // Where the user was writing, so a click on Save (which then turns
  // disabled and drops the focus) hands the keyboard straight back.
  const titleRef = useRef<HTMLInputElement>(null);
  const writingIn = useRef<'title' | 'lyrics'>('lyrics');
  const backToWriting = () => (writingIn.current === 'title' ? titleRef : lyricsRef).current?.focus();
  const onSaveClick = () => {
    void explicitSave.current().catch((e) => console.error('[Editor] save failed', e));
    backToWriting();
  };

  // The default title is a suggestion: the first click or Tab into it selects
  // it whole, so typing replaces it instead of appending to it.
  const pointerFocusing = useRef(false);
  const onTitleFocus = () => {
    writingIn.current = 'title';
    if (titleRef.current && title === DEFAULT_TITLE) titleRef.current.select();
    else pointerFocusing.current = false;
  };
  // A new song starts in its title, ready to be named; the focus waits until the field shows the new song's title.
  const wantTitleFocus = useRef(false);
  useEffect(() => {
    if (isDraft) wantTitleFocus.current = true;
  }, [isDraft, song.id]);
  useEffect(() => {
    if (!wantTitleFocus.current || title !== song.title) return;
    wantTitleFocus.current = false;
    titleRef.current?.focus();
  });

  const status = saveStatusText({ isDraft, dirty, saving, titleBlank, syncPending, syncWaiting });
  const saveLabel = isDraft ? 'Create' : saving ? 'Saving...' : 'Save';
  const canSave = dirty && !saving && song.id !== '' && !titleBlank;

  // Ctrl+S anywhere in the window saves; the browser's own "save page" would only confuse.
  const keyState = useRef({ canSave, titleBlank, dirty });
  keyState.current = { canSave, titleBlank, dirty };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey || e.key.toLowerCase() !== 's') return;
      e.preventDefault();
      // A dialog on top owns the keyboard; its own buttons decide.
      if (document.querySelector('[aria-modal="true"]')) return;
      const k = keyState.current;
      if (k.dirty && k.titleBlank) {
        titleRef.current?.focus();
        return;
      }
      if (!k.canSave) return;
      void explicitSave.current().catch((err) => console.error('[Editor] save failed', err));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  const ed = preferences.editor;
  const stats = useMemo(() => statistics(lyrics), [lyrics]);
  const facts = [
    song.bpm !== undefined ? `BPM: ${song.bpm}` : null,
    song.key ? `Key: ${song.key}` : null,
    song.genre ?? null,
    ed.showWordCount ? `${stats.words} words` : null,
    ed.showCharacterCount ? `${stats.characters} chars` : null,
    ed.showSyllableCount ? `${stats.syllables} syllables` : null,
    ed.showLineCount ? `${stats.lines} lines` : null,
    ed.showReadingTime ? `${readingMinutes(stats.readingTimeSeconds)} min read` : null,
  ].filter((x): x is string => x !== null);

  const fieldSettings: FieldSettings = useMemo(
    () => ({
      ...ed,
      // Stored copies from before the setting existed read as its default.
      showLineSyllables: ed.showLineSyllables !== false,
      spellCheck: general.spellCheck,
      spellCheckLanguage: general.spellCheckLanguage,
      autoCapitalize: general.autoCapitalize,
      inlineSuggestions: preferences.ai.enabled && preferences.ai.inlineSuggestions,
    }),
    [ed, general.spellCheck, general.spellCheckLanguage, general.autoCapitalize, preferences.ai.enabled, preferences.ai.inlineSuggestions],
  );
  const editorApi = useRef<LyricsFieldApi>(null);
  useEffect(() => {
    if (!registerEditor) return;
    registerEditor({
      insertAtCaret: (text, source) => editorApi.current?.insertAtCaret(text, source),
      setLyrics: (text) => editorApi.current?.setLyrics(text),
      rememberedCaret: () => editorApi.current?.rememberedCaret() ?? null,
    });
    return () => registerEditor(null);
  }, [registerEditor]);

  return (
    <section className="lyrics-editor" aria-label="Song editor">
      <div className="lyrics-editor-head">
        <div className="lyrics-editor-title">
          <label htmlFor={TITLE_INPUT_ID} className="visually-hidden">
            Song title
          </label>
          <input
            ref={titleRef}
            id={TITLE_INPUT_ID}
            data-testid="editor.title"
            placeholder="Song Title"
            value={title}
            maxLength={255}
            disabled={!song.id}
            aria-invalid={titleBlank}
            aria-describedby={titleBlank ? `${TITLE_INPUT_ID}-error` : undefined}
            onChange={onTitle}
            onMouseDown={() => (pointerFocusing.current = document.activeElement !== titleRef.current)}
            onMouseUp={(e) => {
              // The release would put the caret where the pointer is and undo the selection.
              if (pointerFocusing.current) e.preventDefault();
              pointerFocusing.current = false;
            }}
            onFocus={onTitleFocus}
          />
          <p id={`${TITLE_INPUT_ID}-error`} role="status" className="lyrics-editor-hint">
            {titleBlank ? TITLE_HINT : ''}
          </p>
        </div>
        {dictation && <span ref={setDictationHeader} className="lyrics-editor-dictation" />}
        {fileActions?.({ isDraft, song: { ...song, title, lyrics, metronomeSettings } })}
        <button
          type="button"
          className={dirty ? 'button primary' : 'button'}
          data-testid="editor.save"
          disabled={!canSave}
          title="Save (Ctrl+S)"
          aria-keyshortcuts="Control+S"
          // A pointer press would take the focus from the text; the click alone is enough.
          onMouseDown={(e) => e.preventDefault()}
          onClick={onSaveClick}
        >
          {saveLabel}
        </button>
      </div>
      {metronome && !isDraft && song.id !== '' && (
        // A panel per song: a click started for one song does not carry on into the next.
        <Fragment key={song.id}>
          {metronome({
            settings: metronomeSettings,
            onChange: onMetronome,
            autoStartKey: song.metronomeSettings?.enabled === true ? song.id : '',
          })}
        </Fragment>
      )}
      {dictation && <div ref={setDictationAbove} className="lyrics-editor-dictation-errors" />}
      <LyricsField
        value={lyrics}
        onChange={onLyrics}
        disabled={!song.id}
        placeholder={song.id ? 'Write your lyrics here...' : 'Click "New Song" to start writing'}
        settings={fieldSettings}
        textareaRef={lyricsRef}
        apiRef={editorApi}
        onFocus={() => (writingIn.current = 'lyrics')}
        words={words}
        seams={seams}
        dictationRef={dictationApi}
      >
        {dictation && (
          // A session per song: switching songs ends the one that was running.
          <Fragment key={song.id}>
            {dictation({ saved: !isDraft && song.id !== '', editor: dictationEditor, header: dictationHeader, above: dictationAbove })}
          </Fragment>
        )}
      </LyricsField>
      <p className="lyrics-editor-status" data-testid="editor.status">
        {facts.map((f) => (
          <span key={f}>{f}</span>
        ))}
        <span data-testid="editor.save-status">{status}</span>
      </p>
    </section>
  );
}
