// The editor's metronome, loaded on first use so the audio code stays out of
// the bundle that opens the app.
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
