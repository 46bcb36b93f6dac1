// The metronome as the editor and the recorder page show it, loaded on first
// use so the audio code stays out of the bundle that opens the app.
import { lazy, Suspense } from 'react';
import type { MetronomePanelProps } from './MetronomePanel';

const MetronomePanel = lazy(() => import('./MetronomePanel'));

export function editorMetronome(props: Pick<MetronomePanelProps, 'settings' | 'onChange' | 'autoStartKey'>) {
  return (
    <Suspense fallback={null}>
      <MetronomePanel compact {...props} />
    </Suspense>
  );
}

/** The Voice Recorder page's metronome: open from the start, its count-in end starting a take. */
export function recorderMetronome(props: Pick<MetronomePanelProps, 'settings' | 'isRecording' | 'onCountInComplete'>) {
  return (
    <Suspense fallback={null}>
      <MetronomePanel {...props} />
    </Suspense>
  );
}
