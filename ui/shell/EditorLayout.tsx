// The open song or draft: the editor column and the tool panel beside it.
import { useState, type KeyboardEvent, type ReactNode } from 'react';

export type PanelTab = 'zezivudiz' | 'bank' | 'record' | 'ai' | 'versions';

export const PANEL_TABS: { id: PanelTab; label: string; empty: string }[] = [
  { id: 'zezivudiz', label: 'ZeziVudiz', empty: 'Rhymes and related words for the word you are writing will appear here.' },
  { id: 'bank', label: 'Bank', empty: 'Words you save while writing will appear here.' },
  { id: 'record', label: 'Record', empty: 'Voice memos for this song will appear here.' },
  { id: 'ai', label: 'AI', empty: 'Line and section suggestions for this song will appear here.' },
  { id: 'versions', label: 'Versions', empty: 'Earlier versions of this song will appear here.' },
];

export interface EditorLayoutProps {
  /** The workspace keeps the tab, so it survives opening another song. */
  tab: PanelTab;
  onTab: (tab: PanelTab) => void;
  backLabel: string;
  onBack: () => void;
  /** The editor itself. */
  children: ReactNode;
  /** Tool bodies the shell supplies; a tab without one shows its placeholder. */
  panels?: Partial<Record<PanelTab, ReactNode>>;
  /** Shown beside the back button (the song's projects): a row of its own would cost lyric lines in a small window. */
  strip?: ReactNode;
}

export function EditorLayout({ tab, onTab, backLabel, onBack, children, panels, strip }: EditorLayoutProps) {
  // In a narrow window the tools sit under the editor, folded to their tab bar
  // so the lyrics keep the height; choosing a tab unfolds them. Beside the
  // editor (wide windows) they are always open and the toggle is hidden.
  const [toolsOpen, setToolsOpen] = useState(false);
  const setTab = (t: PanelTab) => {
    onTab(t);
    setToolsOpen(true);
  };
  // Arrow keys move along the tabs, wrapping around, and take the focus along.
  const onTabKey = (e: KeyboardEvent) => {
    if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
    const i = PANEL_TABS.findIndex((t) => t.id === tab);
    const next = PANEL_TABS[(i + (e.key === 'ArrowRight' ? 1 : PANEL_TABS.length - 1)) % PANEL_TABS.length]!;
    setTab(next.id);
    document.getElementById(`panel-tab-${next.id}`)?.focus();
  };
  return (
    <div className="editor-layout">
      <div className="editor-column">
        <div className="back-row">
          <button type="button" className="button ghost" onClick={onBack} data-testid="editor.back">
            ← {backLabel}
          </button>
          {strip}
        </div>
        {children}
      </div>
      <aside className={toolsOpen ? 'tool-panel open' : 'tool-panel'}>
        <div className="tool-panel-head">
          <div role="tablist" aria-label="Editor tools" className="tab-bar" onKeyDown={onTabKey}>
            {PANEL_TABS.map((t) => (
              <button
                key={t.id}
                id={`panel-tab-${t.id}`}
                type="button"
                role="tab"
                aria-selected={tab === t.id}
                aria-controls="tool-panel-body"
                tabIndex={tab === t.id ? 0 : -1}
                onClick={() => setTab(t.id)}
              >
                {t.label}
              </button>
            ))}
          </div>
          <button
            type="button"
            className="icon-button tools-toggle"
            aria-expanded={toolsOpen}
            aria-controls="tool-panel-body"
            aria-label={toolsOpen ? 'Hide tools' : 'Show tools'}
            title={toolsOpen ? 'Hide tools' : 'Show tools'}
            data-testid="editor.tools-toggle"
            onClick={() => setToolsOpen((o) => !o)}
          >
            <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true">
              <path d={toolsOpen ? 'M6 9l6 6 6-6' : 'M6 15l6-6 6 6'} fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" />
            </svg>
          </button>
        </div>
        <div id="tool-panel-body" role="tabpanel" aria-labelledby={`panel-tab-${tab}`} className="tool-panel-body">
          {panels?.[tab] ?? <p className="empty-state">{PANEL_TABS.find((t) => t.id === tab)!.empty}</p>}
        </div>
      </aside>
    </div>
  );
}
