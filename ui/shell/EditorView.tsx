// The editor with its tool panel, loaded as one chunk the first time a song or draft is opened.
import { LyricsEditor, type LyricsEditorProps } from '../editor/LyricsEditor';
import { EditorLayout, type EditorLayoutProps } from './EditorLayout';

export type EditorViewProps = Omit<EditorLayoutProps, 'children'> & LyricsEditorProps;

export default function EditorView({ tab, onTab, backLabel, onBack, panels, strip, ...editor }: EditorViewProps) {
  return (
    <EditorLayout tab={tab} onTab={onTab} backLabel={backLabel} onBack={onBack} panels={panels} strip={strip}>
      <LyricsEditor {...editor} />
    </EditorLayout>
  );
}
