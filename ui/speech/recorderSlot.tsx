// What the shell puts in the editor's "Record" tab. Transcription needs the
// desktop host's engine, so in a plain browser the takes simply have no
// "Transcribe" button.
import { lazy, Suspense, type ReactNode } from 'react';
import { invoke, isDesktopHost } from '../platform/host';
import type { Preferences } from '../settings/preferences';
import type { ConfirmRequest } from './MiniRecorder';
import { handleTranscribeAudio } from './recorderTranscribe';

const MiniRecorder = lazy(() => import('./MiniRecorder').then((m) => ({ default: m.MiniRecorder })));

export interface RecorderSlotProps {
  songId: string | null;
  preferences: Preferences;
  onInsertText: (text: string) => void;
  toast: (message: string) => void;
  renderConfirm: (request: ConfirmRequest) => ReactNode;
}

/** The transcription both recorders are handed; none outside the desktop host. */
export function recorderTranscriber(rec: Preferences['recording']) {
  return isDesktopHost()
    ? (blob: Blob) =>
        handleTranscribeAudio(
          blob,
          { whisperModel: rec.whisperModel, transcriptionLanguage: rec.transcriptionLanguage, enableVoiceCommands: rec.enableVoiceCommands },
          { invoke },
        )
    : undefined;
}

export function editorRecorder({ songId, preferences, onInsertText, toast, renderConfirm }: RecorderSlotProps) {
  const rec = preferences.recording;
  const transcribe = recorderTranscriber(rec);
  return (
    <Suspense fallback={<p className="empty-state">Loading…</p>}>
      <MiniRecorder
        songId={songId}
        onInsertText={onInsertText}
        autoTranscribe={rec.autoTranscribe}
        insertTranscriptionAtCursor={rec.insertTranscriptionAtCursor}
        transcribe={transcribe}
        settings={rec}
        confirmBeforeDelete={preferences.general.confirmBeforeDelete}
        renderConfirm={renderConfirm}
        toast={toast}
      />
    </Suspense>
  );
}
