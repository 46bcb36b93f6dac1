// The workspace's sidebar: the product mark, the views, and the account at the foot.
import type { ReactNode } from 'react';

export type ViewId = 'songs' | 'projects' | 'rhyme' | 'recorder' | 'timestamps';

export const NAV: { id: ViewId; label: string }[] = [
  { id: 'songs', label: 'Your Songs' },
  { id: 'projects', label: 'Projects' },
  { id: 'rhyme', label: 'Rhyme Dictionary' },
  { id: 'recorder', label: 'Voice Recorder' },
  { id: 'timestamps', label: 'Timestamps' },
];

export interface SidebarProps {
  active: ViewId;
  email: string;
  signingOut: boolean;
  onNavigate: (view: ViewId) => void;
  onSignOut: () => void;
  onSettings: () => void;
  onHelp: () => void;
  /** "Import File", offered only while a song or draft is open. */
  onImportFile?: () => void;
  /** The goals widget, when the writer keeps it in the sidebar. */
  goals?: ReactNode;
  /** Account notices (the e-mail verification reminder) live here, where coming and going moves no writing. */
  notice?: ReactNode;
}

export function Sidebar({ active, email, signingOut, onNavigate, onSignOut, onSettings, onHelp, onImportFile, goals, notice }: SidebarProps) {
  return (
    <nav className="sidebar" aria-label="Main">
      <div className="brand">
        <svg viewBox="0 0 32 32" width="28" height="28" aria-hidden="true">
          <rect width="32" height="32" rx="8" fill="var(--accent)" />
          <path d="M20 7v12.5a4 4 0 1 1-2-3.46V10l-6 1.5v10a4 4 0 1 1-2-3.46V9.9L20 7z" fill="var(--text-on-accent, #fff)" />
        </svg>
        <span>Songloft Zez</span>
      </div>
      <ul className="nav-list">
        {NAV.map((n) => (
          <li key={n.id}>
            <button
              type="button"
              className={active === n.id ? 'nav-item active' : 'nav-item'}
              aria-current={active === n.id ? 'page' : undefined}
              onClick={() => onNavigate(n.id)}
              data-testid={`nav.${n.id}`}
            >
              {n.label}
            </button>
          </li>
        ))}
      </ul>
      {goals}
      <div className="sidebar-foot">
        {notice}
        {onImportFile && (
          <button type="button" className="nav-item" onClick={onImportFile} data-testid="shell.import-file">
            Import File
          </button>
        )}
        <button type="button" className="nav-item" onClick={onHelp} data-testid="shell.help.open">
          Help
        </button>
        <button type="button" className="nav-item" onClick={onSettings} data-testid="shell.settings.open">
          Settings
        </button>
        <p className="account-email" title={email} data-testid="shell.signed-in.email">
          {email}
        </p>
        <button type="button" className="nav-item" disabled={signingOut} onClick={onSignOut} data-testid="shell.sign-out">
          Sign out
        </button>
      </div>
    </nav>
  );
}
