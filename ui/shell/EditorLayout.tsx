// The open song or draft: the editor column and the tool panel beside it.
import type { KeyboardEvent, ReactNode } from 'react';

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
}

export function EditorLayout({ tab, onTab: setTab, backLabel, onBack, children }: EditorLayoutProps) {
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
        </div>
        {children}
      </div>
      <aside className="tool-panel">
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
        <div id="tool-panel-body" role="tabpanel" aria-labelledby={`panel-tab-${tab}`} className="tool-panel-body">
          <p className="empty-state">{PANEL_TABS.find((t) => t.id === tab)!.empty}</p>
        </div>
      </aside>
    </div>
  );
}
