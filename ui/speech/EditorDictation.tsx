// Dictation in the lyric editor: the session (useDictation) fed from the
// settings, its edits applied at the dictation cursor, and its pieces placed
// where the editor made room for them.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { usePreferences } from '../settings/PreferencesProvider';
import type { HostBridge } from './DesktopTranscriber';
import { DictationError, DictationPreview, MicButton, VadDebugOverlay, useScrollTick, type CaretBox } from './DictationViews';
import { backspaceAt, insertDictatedText, scratchWord } from './insertion';
import { useDictation } from './useDictation';
import { overlayEnabled, type SileroTuning } from './config';
import './Dictation.css';

/** What the editor lets dictation read and change (the editor's own handle, by shape). */
export interface DictationEditorHandle {
  value(): string;
  cursor(): number;
  apply(text: string, caret: number): void;
  caretBox(offset: number): CaretBox | null;
}

export interface EditorDictationProps {
  editor: DictationEditorHandle;
  header: HTMLElement | null;
  above: HTMLElement | null;
  /** Opens the settings where speech models are downloaded. */
  onOpenModels?: () => void;
  /** Hears when a session starts and ends (the inline suggestions keep quiet meanwhile). */
  onActiveChange?: (active: boolean) => void;
  bridge?: HostBridge;
}

export function EditorDictation({ editor, header, above, onOpenModels, onActiveChange, bridge }: EditorDictationProps) {
  const { preferences } = usePreferences();
  const rec = preferences.recording as typeof preferences.recording & { vadEngine?: string; silero?: SileroTuning; enableVoiceCommands?: boolean };
  const debugOverlay = preferences.advanced.showVadDebugOverlay === true;
  const vadEngine = rec.vadEngine ?? 'energy';

  const callbacks = useMemo(
    () => ({
      onTextReady: (text: string) => {
        const value = editor.value();
        const at = editor.cursor() < 0 ? value.length : editor.cursor();
        const next = insertDictatedText(value, at, at, text);
        if (next.text !== value) editor.apply(next.text, next.caret);
      },
      onScratch: () => {
        const next = scratchWord(editor.value(), editor.cursor());
        if (next) editor.apply(next.text, next.caret);
      },
      onBackspace: (count: number) => {
        const next = backspaceAt(editor.value(), editor.cursor(), count);
        editor.apply(next.text, next.caret);
      },
    }),
    [editor],
  );

  const d = useDictation(
    {
      language: rec.transcriptionLanguage || 'en',
      enabled: true,
      enableVoiceCommands: rec.enableVoiceCommands,
      whisperModel: rec.whisperModel ?? 'auto',
      vadEngine,
      silero: rec.silero,
      debugOverlay,
      ...callbacks,
    },
    bridge,
  );

  useScrollTick(d.isActive);
  const activeChange = useRef(onActiveChange);
  activeChange.current = onActiveChange;
  useEffect(() => {
    if (!d.isActive) return;
    activeChange.current?.(true);
    return () => activeChange.current?.(false);
  }, [d.isActive]);
  // Measured after the commit: during render the field still shows the text from before the insertion.
  const [caret, setCaret] = useState<CaretBox | null>(null);
  useLayoutEffect(() => {
    const cursor = editor.cursor();
    const next = d.isActive ? editor.caretBox(cursor < 0 ? editor.value().length : cursor) : null;
    if (next?.left !== caret?.left || next?.top !== caret?.top || next?.height !== caret?.height) setCaret(next);
  });
  const showOverlay = d.isActive && overlayEnabled({ debugOverlay, vadEngine }) && d.latestDiagnostic !== null;

  return (
    <>
      {header && createPortal(<MicButton active={d.isActive} starting={d.starting} onClick={() => void (d.isActive ? d.stop() : d.start())} />, header)}
      {above && d.error !== null && createPortal(<DictationError error={d.error} onOpenModels={onOpenModels} />, above)}
      {d.isActive && <DictationPreview caret={caret} partialText={d.partialText} lastCommands={d.lastCommands} />}
      {showOverlay && <VadDebugOverlay diagnostic={d.latestDiagnostic} boundaries={d.recentBoundaries} />}
    </>
  );
}

export default EditorDictation;
