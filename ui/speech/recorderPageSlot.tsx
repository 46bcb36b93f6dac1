// What the shell shows for the "Voice Recorder" view, loaded on first visit so
// capture and the metronome stay out of the bundle that opens the app.
import { lazy, Suspense } from 'react';
import type { Preferences } from '../settings/preferences';
import type { RecorderProps } from './Recorder';
import { recorderTranscriber } from './recorderSlot';

const Recorder = lazy(() => import('./Recorder').then((m) => ({ default: m.Recorder })));

export type RecorderPageProps = Omit<RecorderProps, 'settings' | 'transcribe' | 'autoTranscribe' | 'confirmBeforeDelete'> & {
  preferences: Preferences;
};

export function recorderPage({ preferences, ...rest }: RecorderPageProps) {
  const rec = preferences.recording;
  return (
    <Suspense fallback={<p className="empty-state">Loading…</p>}>
      <Recorder
        {...rest}
        settings={rec}
        autoTranscribe={rec.autoTranscribe}
        transcribe={recorderTranscriber(rec)}
        confirmBeforeDelete={preferences.general.confirmBeforeDelete}
      />
    </Suspense>
  );
}
