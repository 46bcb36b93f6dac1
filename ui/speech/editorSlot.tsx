// The editor's dictation, loaded when a saved song is first opened in the
// desktop host. In a plain browser there is no engine to drive, so there is no
// mic button either.
import { lazy, Suspense } from 'react';
import { isDesktopHost } from '../platform/host';
import type { EditorDictationProps } from './EditorDictation';

const EditorDictation = lazy(() => import('./EditorDictation'));

export function editorDictation(props: EditorDictationProps & { saved: boolean }) {
  const { saved, ...rest } = props;
  if (!saved || !isDesktopHost()) return null;
  return (
    <Suspense fallback={null}>
      <EditorDictation {...rest} />
    </Suspense>
  );
}
