// The settings dialog: a searchable list of categories, one page of rows per
// category, per-page and global reset, and the settings file. Loaded as its
// own chunk the first time it opens. Every change goes straight to the
// preferences store, so the window follows while the dialog is still open.
import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { canConfirmDeletion, deleteMyAccount, exportMyData } from '../account/accountData';
import { contrastRatio, UI_CONTRAST } from '../appearance/color';
import { derivePalette, resolveCursorColor, type ResolvedTheme } from '../appearance/palette';
import { hostErrorText, invoke, isDesktopHost } from '../platform/host';
import { SILERO_DEFAULTS, type Preferences, type SectionName } from './fields';
import type { ImportResult } from './store';
import { importFailedText } from './importExport';
import { HardwareRow, ModelPanel } from './ModelPanel';
import { CATEGORIES, filterCategories, optionIndex, pageFor, PAGES_WITHOUT_RESET, rowSection, type CategoryId, type Page, type Row } from './settingsPages';
import { SkinsManager } from './SkinsManager';
import './SettingsDialog.css';

export type ToastFn = (kind: 'info', message: string) => void;

export interface SettingsDialogProps {
  preferences: Preferences;
  accountId: string;
  theme: ResolvedTheme;
  onClose: () => void;
  updateSection: <S extends SectionName>(section: S, partial: Partial<Preferences[S]>) => void;
  /** Commits a whole record at once (skins change appearance and the skin list together). */
  replaceAll: (record: Preferences) => void;
  resetAll: () => void;
  resetSection: (section: SectionName) => void;
  exportSettings: () => Promise<void>;
  importSettings: (text: string) => ImportResult;
  onSignOut: () => void;
  onAccountDeleted: () => void;
  toast: ToastFn;
  /** The keyboard reference, supplied by the shell, which owns the key bindings. */
  shortcuts: ReactNode;
  /** The Updates page, supplied by the shell, which joins the update feature to the dialog. */
  updates?: ReactNode;
  /** The storage provider rows of Sync & Backup, supplied by the shell, which joins the storage feature to the dialog. */
  backup?: ReactNode;
  /** The page shown first (a feature's way to its own settings); General when absent. */
  initialCategory?: CategoryId;
}

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), summary, a[href], [tabindex]:not([tabindex="-1"])';

export default function SettingsDialog(props: SettingsDialogProps) {
  const [query, setQuery] = useState('');
  const [active, setActive] = useState<CategoryId>(props.initialCategory ?? 'general');
  const [importError, setImportError] = useState<string | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const search = useRef<HTMLInputElement>(null);
  const inner = useRef<(() => boolean) | null>(null);
  const latest = useRef(props);
  latest.current = props;
  const categories = filterCategories(query);
  const page = pageFor(active);
  const label = CATEGORIES.find((c) => c.id === active)!.label;

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    search.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      const el = box.current;
      if (!el) return;
      if (e.key === 'Escape') {
        // A field that answers Escape itself (naming a skin) cancels only its own edit.
        if ((e.target as HTMLElement | null)?.closest?.('[data-escape-local]')) return;
        e.preventDefault();
        e.stopPropagation();
        // A question open inside a page (deleting the account) is answered first.
        if (inner.current?.()) return;
        latest.current.onClose();
      } else if (e.key === 'Tab') {
        const items = [...el.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((i) => i.offsetParent !== null || i === document.activeElement);
        if (items.length === 0) return;
        const i = items.indexOf(document.activeElement as HTMLElement);
        if (i === -1 || (e.shiftKey && i === 0) || (!e.shiftKey && i === items.length - 1)) {
          e.preventDefault();
          items[e.shiftKey ? items.length - 1 : 0]!.focus();
        }
      }
    };
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      before?.focus?.();
    };
  }, []);

  const onImport = () => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = '.json';
    input.addEventListener(
      'change',
      () => {
        const file = input.files?.[0];
        if (!file) return;
        file.text().then(
          (text) => {
            const result = props.importSettings(text);
            if (result.ok) {
              setImportError(null);
              props.toast('info', 'Settings imported');
            } else setImportError(importFailedText(result.error));
          },
          (e) => setImportError(importFailedText(hostErrorText(e) || 'Invalid JSON')),
        );
      },
      { once: true },
    );
    input.click();
  };

  return (
    <div className="settings-backdrop" onMouseDown={(e) => e.target === e.currentTarget && props.onClose()}>
      <div ref={box} className="settings-dialog" role="dialog" aria-modal="true" aria-labelledby="settings-title" data-testid="settings.dialog">
        <aside className="settings-nav">
          <h2 id="settings-title">Settings</h2>
          <input
            ref={search}
            type="search"
            className="settings-search"
            placeholder="Search settings…"
            aria-label="Search settings"
            value={query}
            data-testid="settings.search"
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && categories[0]) setActive(categories[0].id);
            }}
          />
          <ul className="settings-categories" aria-label="Categories">
            {categories.map((c) => (
              <li key={c.id}>
                <button
                  type="button"
                  className={c.id === active ? 'settings-category active' : 'settings-category'}
                  aria-current={c.id === active ? 'page' : undefined}
                  data-testid={`settings.category.${c.id}`}
                  onClick={() => setActive(c.id)}
                >
                  <CategoryIcon id={c.id} />
                  <span>
                    <span className="settings-category-label">{c.label}</span>
                    <span className="settings-category-description">{c.description}</span>
                  </span>
                </button>
              </li>
            ))}
            {categories.length === 0 && <li className="settings-note">No settings match “{query.trim()}”.</li>}
          </ul>
        </aside>
        <section className="settings-main" aria-labelledby="settings-page-title">
          <header className="settings-page-head">
            <h3 id="settings-page-title">{label}</h3>
            {!PAGES_WITHOUT_RESET.has(active) && page.section && (
              <button type="button" className="button ghost settings-reset-section" title={`Reset ${label} to defaults`} data-testid="settings.reset-section" onClick={() => props.resetSection(page.section!)}>
                Reset section
              </button>
            )}
            <button type="button" className="icon-button settings-close" title="Close (Esc)" aria-label="Close (Esc)" data-testid="settings.close" onClick={props.onClose}>
              <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
                <path d="M6 6l12 12M18 6 6 18" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
              </svg>
            </button>
          </header>
          {importError && (
            <p className="settings-alert" role="alert" data-testid="settings.import-error">
              {importError}
            </p>
          )}
          <div className="settings-page" data-testid={`settings.page.${active}`} key={active}>
            <PageBody page={page} {...props} registerInner={(f) => (inner.current = f)} />
          </div>
          <footer className="settings-footer">
            <button type="button" className="button ghost" data-testid="settings.reset-all" onClick={props.resetAll}>
              Reset all to defaults
            </button>
            <button
              type="button"
              className="button ghost"
              title="Sign out of Songloft Zez"
              data-testid="settings.logout"
              onClick={() => {
                props.onClose();
                props.onSignOut();
              }}
            >
              Log Out
            </button>
            <span className="settings-footer-gap" />
            <button type="button" className="button" data-testid="settings.import" onClick={onImport}>
              Import
            </button>
            <button type="button" className="button" data-testid="settings.export" onClick={() => void props.exportSettings()}>
              Export
            </button>
          </footer>
        </section>
      </div>
    </div>
  );
}

interface PageBodyProps extends SettingsDialogProps {
  page: Page;
  registerInner: (escape: (() => boolean) | null) => void;
}

function PageBody({ page, registerInner, ...props }: PageBodyProps) {
  switch (page.id) {
    case 'account':
      return <AccountPage {...props} registerInner={registerInner} />;
    case 'shortcuts':
      return <div className="settings-group">{props.shortcuts}</div>;
    case 'updates':
      return props.updates ?? <UpdatesPage />;
    case 'licenses':
      return <LicensesPage />;
    case 'legal':
      return <LegalPage />;
  }
  return (
    <>
      {page.groups.map((g) => (
        <div className="settings-group" key={g.title}>
          <h4 className="settings-group-title">{g.title}</h4>
          <div className="settings-group-rows">
            {g.rows.map((row) => (
              <RowView key={row.field ?? row.block} page={page} row={row} {...props} />
            ))}
          </div>
        </div>
      ))}
    </>
  );
}

function RowView({ page, row, ...props }: { page: Page; row: Row } & SettingsDialogProps) {
  const id = useId();
  const prefs = props.preferences;
  if (row.kind === 'block') {
    switch (row.block) {
      case 'skins':
        return <SkinsManager preferences={prefs} replaceAll={props.replaceAll} />;
      case 'caret':
        return <CaretReadout prefs={prefs} theme={props.theme} />;
      case 'silero':
        return <SileroTuning prefs={prefs} update={(silero) => props.updateSection('recording', { silero })} />;
      case 'models':
        return (
          <div className="settings-row settings-row-block">
            <div className="settings-row-text">
              <div className="settings-row-label">{row.label}</div>
              <div className="settings-row-help">{row.help}</div>
            </div>
            <ModelPanel />
          </div>
        );
      case 'hardware':
        return <HardwareRow />;
      case 'backupProvider':
        return <>{props.backup}</>;
      case 'inputDevice':
        return <InputDevice value={prefs.recording.inputDeviceId ?? ''} onChange={(inputDeviceId) => props.updateSection('recording', { inputDeviceId })} />;
    }
  }
  const section = rowSection(page)!;
  const values = prefs[section] as Record<string, unknown>;
  const value = values[row.field];
  const dimmed = row.dimUnless ? !row.dimUnless(values) : false;
  const disabled = row.disabledUnless ? !row.disabledUnless(values) : false;
  const set = (v: unknown) => props.updateSection(section, { [row.field]: v } as never);
  const help = row.helpFor ? row.helpFor(values) : row.help;
  const className = ['settings-row', row.indent && 'indented', (dimmed || disabled) && 'dimmed'].filter(Boolean).join(' ');
  let control: ReactNode;
  switch (row.kind) {
    case 'toggle':
      control = (
        <button type="button" role="switch" id={id} aria-checked={value === true} className="switch" disabled={disabled} onClick={() => set(value !== true)}>
          <span className="switch-thumb" />
        </button>
      );
      break;
    case 'select': {
      const index = optionIndex(row.options, value);
      control = (
        <select id={id} className="settings-select" value={index} disabled={disabled} onChange={(e) => set(row.options[Number(e.target.value)]![0])}>
          {index === -1 && <option value={-1}>{String(value)}</option>}
          {row.options.map(([, text], i) => (
            <option key={i} value={i}>
              {text}
            </option>
          ))}
        </select>
      );
      break;
    }
    case 'slider': {
      const n = typeof value === 'number' ? value : row.min;
      control = (
        <span className="settings-slider">
          <input id={id} type="range" min={row.min} max={row.max} step={row.step} value={n} disabled={disabled} onChange={(e) => set(Number(e.target.value))} />
          <output htmlFor={id}>{row.format ? row.format(n) : String(n)}</output>
        </span>
      );
      break;
    }
    case 'text':
      control = <input id={id} type="text" className="settings-text" value={String(value ?? '')} placeholder={row.placeholder} disabled={disabled} onChange={(e) => set(e.target.value)} />;
      break;
    case 'colour':
      control = (
        <span className="settings-colour">
          <input id={id} type="color" value={String(value).toLowerCase()} disabled={disabled} onChange={(e) => set(e.target.value.toUpperCase())} />
          <code>{String(value).toUpperCase()}</code>
        </span>
      );
      break;
  }
  return (
    <div className={className} data-testid={`settings.row.${section}.${row.field}`}>
      <div className="settings-row-text">
        <label className="settings-row-label" htmlFor={id}>
          {row.label}
        </label>
        {help && <div className="settings-row-help">{help}</div>}
      </div>
      <div className="settings-row-control">{control}</div>
    </div>
  );
}

function CaretReadout({ prefs, theme }: { prefs: Preferences; theme: ResolvedTheme }) {
  const caret = resolveCursorColor(prefs.editor, prefs.appearance, theme);
  const ratio = contrastRatio(caret, derivePalette(prefs.appearance, theme).surfaces[0]);
  return (
    <div className="settings-row" data-testid="settings.caret-contrast">
      <div className="settings-row-text">
        <div className="settings-row-label">Caret Contrast</div>
        <div className="settings-row-help">
          {ratio.toFixed(2)}:1 against the editor background.
          {ratio < UI_CONTRAST && <span className="settings-warning"> Below WCAG 3:1 — the caret may be difficult to see.</span>}
        </div>
      </div>
      <span className="caret-swatch" style={{ background: caret }} aria-hidden="true" />
    </div>
  );
}

const SILERO_SLIDERS: { key: keyof typeof SILERO_DEFAULTS; label: string; min: number; max: number; step: number; unit: string }[] = [
  { key: 'enterThreshold', label: 'Speech starts above', min: 0.4, max: 0.7, step: 0.05, unit: '' },
  { key: 'exitThreshold', label: 'Speech ends below', min: 0.25, max: 0.5, step: 0.05, unit: '' },
  { key: 'minSpeechMs', label: 'Shortest speech', min: 50, max: 400, step: 10, unit: ' ms' },
  { key: 'minSilenceMs', label: 'Pause that ends a phrase', min: 200, max: 1000, step: 10, unit: ' ms' },
  { key: 'preRollMs', label: 'Audio kept before speech', min: 150, max: 500, step: 10, unit: ' ms' },
  { key: 'postRollMs', label: 'Audio kept after speech', min: 100, max: 400, step: 10, unit: ' ms' },
  { key: 'maxSpeechMs', label: 'Longest phrase', min: 8000, max: 30000, step: 500, unit: ' ms' },
  { key: 'partialMs', label: 'Partial results every', min: 500, max: 1500, step: 50, unit: ' ms' },
];

function SileroTuning({ prefs, update }: { prefs: Preferences; update: (s: typeof SILERO_DEFAULTS) => void }) {
  // Stored copies may lack the object; readers fall back to the defaults.
  const silero = { ...SILERO_DEFAULTS, ...(prefs.recording.silero ?? {}) };
  const enabled = (prefs.recording.vadEngine ?? 'silero') === 'silero';
  const customised = SILERO_SLIDERS.some((s) => silero[s.key] !== SILERO_DEFAULTS[s.key]);
  return (
    <details className={enabled ? 'settings-details' : 'settings-details dimmed'} data-testid="settings.silero">
      <summary>
        Advanced tuning — Silero thresholds <span className="badge">{customised ? 'customised' : 'defaults'}</span>
      </summary>
      {SILERO_SLIDERS.map((s) => (
        <div className="settings-row indented" key={s.key}>
          <label className="settings-row-label" htmlFor={`silero-${s.key}`}>
            {s.label}
          </label>
          <span className="settings-slider">
            <input id={`silero-${s.key}`} type="range" min={s.min} max={s.max} step={s.step} value={silero[s.key]} disabled={!enabled} onChange={(e) => update({ ...silero, [s.key]: Number(e.target.value) })} />
            <output>
              {silero[s.key]}
              {s.unit}
            </output>
          </span>
        </div>
      ))}
    </details>
  );
}

function InputDevice({ value, onChange }: { value: string; onChange: (id: string) => void }) {
  const [devices, setDevices] = useState<{ id: string; name: string }[]>([]);
  useEffect(() => {
    if (!isDesktopHost()) return;
    let live = true;
    invoke<{ id: string; name: string }[]>('list_audio_devices').then(
      (d) => live && setDevices(d),
      (e) => console.warn('[Settings] could not list microphones:', hostErrorText(e)),
    );
    return () => {
      live = false;
    };
  }, []);
  const known = value === '' || devices.some((d) => d.id === value);
  return (
    <div className="settings-row" data-testid="settings.row.recording.inputDeviceId">
      <div className="settings-row-text">
        <label className="settings-row-label" htmlFor="settings-input-device">
          Microphone
        </label>
        <div className="settings-row-help">The input dictation and recordings use.</div>
      </div>
      <div className="settings-row-control">
        <select id="settings-input-device" className="settings-select" value={value} onChange={(e) => onChange(e.target.value)}>
          <option value="">System default</option>
          {!known && <option value={value}>{value}</option>}
          {devices.map((d) => (
            <option key={d.id} value={d.id}>
              {d.name}
            </option>
          ))}
        </select>
      </div>
    </div>
  );
}

function AccountPage(props: SettingsDialogProps & { registerInner: (escape: (() => boolean) | null) => void }) {
  const [exporting, setExporting] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [password, setPassword] = useState('');
  const [typed, setTyped] = useState('');
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const cancel = () => {
    setConfirming(false);
    setPassword('');
    setTyped('');
    setError(null);
  };
  const { registerInner } = props;
  useEffect(() => {
    registerInner(confirming && !deleting ? () => (cancel(), true) : null);
    return () => registerInner(null);
  }, [confirming, deleting, registerInner]);
  const run = async () => {
    setDeleting(true);
    const failure = await deleteMyAccount(password);
    setDeleting(false);
    if (failure !== null) {
      setError(failure);
      return;
    }
    props.onClose();
    props.onAccountDeleted();
  };
  return (
    <>
      <div className="settings-group">
        <h4 className="settings-group-title">Your Data</h4>
        <div className="settings-group-rows">
          <div className="settings-row">
            <div className="settings-row-text">
              <div className="settings-row-label">Export My Data</div>
              <div className="settings-row-help">Everything the service keeps for this account, as one JSON file.</div>
            </div>
            <button
              type="button"
              className="button"
              disabled={exporting}
              data-testid="settings.account.export"
              onClick={async () => {
                setExporting(true);
                const message = await exportMyData();
                setExporting(false);
                if (message) props.toast('info', message);
              }}
            >
              {exporting ? 'Preparing…' : 'Export'}
            </button>
          </div>
        </div>
      </div>
      <div className="settings-group">
        <h4 className="settings-group-title">Danger Zone</h4>
        <div className="settings-group-rows danger-zone">
          <div className="settings-row">
            <div className="settings-row-text">
              <div className="settings-row-label">Delete Account</div>
              <div className="settings-row-help">Removes your account, songs, projects and versions from the service. This cannot be undone.</div>
            </div>
            {!confirming && (
              <button type="button" className="button danger-quiet" data-testid="settings.account.delete" onClick={() => setConfirming(true)}>
                Delete Account
              </button>
            )}
          </div>
          {confirming && (
            <form
              className="delete-confirm"
              data-testid="settings.account.delete-confirm"
              onSubmit={(e) => {
                e.preventDefault();
                if (canConfirmDeletion(typed) && !deleting) void run();
              }}
            >
              <label>
                Password
                <input type="password" autoComplete="current-password" value={password} disabled={deleting} autoFocus onChange={(e) => setPassword(e.target.value)} />
                <span className="settings-row-help">Leave empty if you sign in with Google or Facebook.</span>
              </label>
              <label>
                Type DELETE to confirm
                <input type="text" value={typed} disabled={deleting} data-testid="settings.account.delete-text" onChange={(e) => setTyped(e.target.value)} />
              </label>
              {error && (
                <p className="settings-alert" role="alert">
                  {error}
                </p>
              )}
              <div className="modal-actions">
                <button type="button" className="button" disabled={deleting} onClick={cancel}>
                  Cancel
                </button>
                <button type="submit" className="button danger" disabled={!canConfirmDeletion(typed) || deleting} data-testid="settings.account.delete-go">
                  {deleting ? 'Deleting…' : 'Delete My Account'}
                </button>
              </div>
            </form>
          )}
        </div>
      </div>
    </>
  );
}

function UpdatesPage() {
  const [error, setError] = useState<string | null>(null);
  return (
    <div className="settings-group">
      <h4 className="settings-group-title">Diagnostics</h4>
      <div className="settings-group-rows">
        <div className="settings-row">
          <div className="settings-row-text">
            <div className="settings-row-label">Log Files</div>
            <div className="settings-row-help">{isDesktopHost() ? 'Open the folder the app writes its logs to, to attach them to a report.' : 'Logs are kept by the desktop app.'}</div>
            {error && (
              <p className="settings-alert" role="alert">
                {error}
              </p>
            )}
          </div>
          {isDesktopHost() && (
            <button type="button" className="button" onClick={() => invoke('open_log_folder').then(() => setError(null), (e) => setError(hostErrorText(e)))}>
              Open log folder
            </button>
          )}
        </div>
      </div>
    </div>
  );
}

const LICENSES: [string, string][] = [
  ['CMU Pronouncing Dictionary', 'Pronunciations and stress. BSD-style licence, Carnegie Mellon University.'],
  ['WordNet 3.1', 'Definitions and related words. WordNet licence, Princeton University.'],
  ['SUBTLEX word frequencies', 'How common each word is. Free for research and non-commercial use, with attribution.'],
  ['whisper.cpp and ggml', 'On-device speech recognition. MIT licence.'],
  ['Tesseract', 'Text recognition in imported images. Apache License 2.0.'],
];

function LicensesPage() {
  return (
    <div className="settings-group">
      <h4 className="settings-group-title">Data and Software</h4>
      <div className="settings-group-rows">
        {LICENSES.map(([name, text]) => (
          <div className="settings-row" key={name}>
            <div className="settings-row-text">
              <div className="settings-row-label">{name}</div>
              <div className="settings-row-help">{text}</div>
            </div>
          </div>
        ))}
      </div>
    </div>
  );
}

function LegalPage() {
  return (
    <div className="settings-group">
      <h4 className="settings-group-title">Policies</h4>
      <div className="settings-group-rows">
        <div className="settings-row">
          <div className="settings-row-text">
            <div className="settings-row-label">Privacy Policy</div>
            <div className="settings-row-help">Your lyrics stay yours. Songs sync to your account only to keep your devices in step and are never used to train models.</div>
          </div>
        </div>
        <div className="settings-row">
          <div className="settings-row-text">
            <div className="settings-row-label">Terms of Service</div>
            <div className="settings-row-help">Using Songloft Zez means keeping to the service's fair-use rules; the full terms are on the service's web pages.</div>
          </div>
        </div>
      </div>
    </div>
  );
}

const ICON_PATHS: Record<CategoryId, string> = {
  general: 'M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-2.9 1.2V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-2.9-1.2l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1A1.7 1.7 0 0 0 3 14.1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.2-2.9l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1A1.7 1.7 0 0 0 10 3.1V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 2.9 1.2l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0 1.2 2.9H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5.9z',
  account: 'M20 21v-2a4 4 0 0 0-4-4H8a4 4 0 0 0-4 4v2M12 11a4 4 0 1 0 0-8 4 4 0 0 0 0 8z',
  skins: 'M12 22a10 10 0 1 1 10-10c0 2.8-2.2 4-4 4h-2a2 2 0 0 0-1.4 3.4A1.6 1.6 0 0 1 12 22zM7.5 10.5h.01M12 7.5h.01M16.5 10.5h.01',
  editor: 'M12 20h9M16.5 3.5a2.1 2.1 0 1 1 3 3L7 19l-4 1 1-4z',
  rhyme: 'M4 19.5A2.5 2.5 0 0 1 6.5 17H20V3H6.5A2.5 2.5 0 0 0 4 5.5v14zM20 17v4H6.5A2.5 2.5 0 0 1 4 18.5',
  zezivudiz: 'M12 3l2.5 5.5L20 9l-4 4 1 6-5-3-5 3 1-6-4-4 5.5-.5z',
  metronome: 'M8 21h8l-3-17h-2zM12 14l5-7',
  recording: 'M12 2a3 3 0 0 0-3 3v7a3 3 0 0 0 6 0V5a3 3 0 0 0-3-3zM19 10v2a7 7 0 0 1-14 0v-2M12 19v3',
  sync: 'M21 12a9 9 0 0 1-15 6.7L3 16M3 12a9 9 0 0 1 15-6.7L21 8M21 3v5h-5M3 21v-5h5',
  notifications: 'M18 8a6 6 0 1 0-12 0c0 7-3 9-3 9h18s-3-2-3-9M13.7 21a2 2 0 0 1-3.4 0',
  goals: 'M12 22a10 10 0 1 0 0-20 10 10 0 0 0 0 20zM12 18a6 6 0 1 0 0-12 6 6 0 0 0 0 12zM12 14a2 2 0 1 0 0-4 2 2 0 0 0 0 4z',
  privacy: 'M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z',
  shortcuts: 'M3 6h18v12H3zM7 10h.01M11 10h.01M15 10h.01M7 14h10',
  advanced: 'M14.7 6.3a4 4 0 0 0-5.4 5.4L3 18l3 3 6.3-6.3a4 4 0 0 0 5.4-5.4l-2.5 2.5-2.4-.6-.6-2.4z',
  ai: 'M12 3v3M12 18v3M3 12h3M18 12h3M6 6l2 2M16 16l2 2M6 18l2-2M16 8l2-2',
  versions: 'M12 8v4l3 2M3.05 11a9 9 0 1 1 .5 4M3 4v5h5',
  updates: 'M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4M7 10l5 5 5-5M12 15V3',
  licenses: 'M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8zM14 2v6h6M8 13h8M8 17h5',
  legal: 'M12 3v18M5 7h14M5 7l-3 7a4 4 0 0 0 6 0zM19 7l-3 7a4 4 0 0 0 6 0zM8 21h8',
};

function CategoryIcon({ id }: { id: CategoryId }) {
  return (
    <svg className="settings-category-icon" viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d={ICON_PATHS[id]} />
    </svg>
  );
}

