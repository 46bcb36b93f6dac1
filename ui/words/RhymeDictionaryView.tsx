// The workspace's `rhyme` view.
import { RhymePanel, type RhymePanelProps } from './RhymePanel';

export default function RhymeDictionaryView(props: RhymePanelProps) {
  return (
    <section className="rd-view" data-testid="view.rhyme">
      <header className="view-header">
        <h1>Rhyme Dictionary</h1>
      </header>
      <RhymePanel {...props} />
    </section>
  );
}
