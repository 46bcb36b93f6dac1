// The provider controls of the "Sync & Backup" page: which provider backups
// go to, its connection, and the folder they land in. The folder picker
// browses the connected drive itself; the backups are written by the service.
import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { hostErrorText, isDesktopHost } from '../platform/host';
import { pickFolder } from '../platform/files';
import type { PopupEnv } from './authorize';
import { folderClient, type FolderEntry } from './folders';
import type { Fetch } from './oauthManager';
import { apiBases, buildSettings, isOAuthProvider, PROVIDERS, providerLabel, requiresAuth, type BuildSettings, type ProviderId } from './providers';
import { useConnections, type Connections } from './useConnections';
import './BackupProviderRows.css';

export interface BackupSyncFields {
  backupProvider: ProviderId;
  backupLocationPath: string;
}

export interface BackupProviderRowsProps {
  accountId: string;
  sync: BackupSyncFields;
  update: (partial: Partial<BackupSyncFields>) => void;
  /** Build settings and window seams; tests point them at loopback fakes. */
  settings?: BuildSettings;
  popupEnv?: () => PopupEnv;
  fetch?: Fetch;
}

export function BackupProviderRows(props: BackupProviderRowsProps) {
  const settings = props.settings ?? buildSettings();
  const connections = useConnections(props.accountId, { settings, popupEnv: props.popupEnv, fetch: props.fetch });
  const provider = props.sync.backupProvider;
  const label = providerLabel(provider);
  const selectId = useId();
  const configured = !isOAuthProvider(provider) || connections.manager.isConfigured(provider);

  const choose = (next: ProviderId) => {
    props.update({ backupProvider: next });
    if (isOAuthProvider(next) && connections.manager.isConfigured(next) && connections.knownIdle(next)) connections.connect(next);
  };

  return (
    <>
      <div className="settings-row" data-testid="backup.provider-row">
        <div className="settings-row-text">
          <label className="settings-row-label" htmlFor={selectId}>
            Backup Provider
          </label>
          <div className="settings-row-help">Where backups are kept.</div>
        </div>
        <div className="settings-row-control">
          <select id={selectId} className="settings-select" value={provider} data-testid="backup.provider" onChange={(e) => choose(e.target.value as ProviderId)}>
            {!PROVIDERS.some((p) => p.id === provider) && <option value={provider}>{provider}</option>}
            {PROVIDERS.map((p) => (
              <option key={p.id} value={p.id}>
                {p.label}
              </option>
            ))}
          </select>
        </div>
      </div>
      {requiresAuth(provider) && <ConnectionRow provider={provider} label={label} configured={configured} connections={connections} />}
      {provider === 'local' ? (
        <LocalFolderRow value={props.sync.backupLocationPath} onChange={(backupLocationPath) => props.update({ backupLocationPath })} />
      ) : (
        <div className="settings-row settings-row-block backup-folder-row" data-testid="backup.folder-row">
          <div className="settings-row-text">
            <div className="settings-row-label">Backup Folder</div>
            <div className="settings-row-help">Browse and select a folder in {label}</div>
          </div>
          <FolderPicker
            key={`${props.accountId}:${provider}`}
            provider={provider}
            label={label}
            chosen={props.sync.backupLocationPath}
            onSelect={(backupLocationPath) => props.update({ backupLocationPath })}
            connections={connections}
            settings={settings}
            fetch={props.fetch}
          />
        </div>
      )}
    </>
  );
}

function ConnectionRow({ provider, label, configured, connections }: { provider: string; label: string; configured: boolean; connections: Connections }) {
  const status = connections.status(provider);
  let control;
  if (!configured) {
    control = (
      <span className="backup-status muted" data-testid="backup.not-configured">
        Not configured in this build
      </span>
    );
  } else if (status.name === 'authenticated') {
    control = (
      <>
        <span className="backup-status ok" data-testid="backup.connected">
          Connected
        </span>
        <button type="button" className="button ghost" data-testid="backup.disconnect" onClick={() => connections.disconnect(provider)}>
          Disconnect
        </button>
      </>
    );
  } else if (status.name === 'authenticating') {
    control = (
      <span className="backup-status" role="status" data-testid="backup.connecting">
        Connecting to {label}…
      </span>
    );
  } else if (status.name === 'error') {
    control = (
      <>
        <span className="backup-status error" data-testid="backup.connection-error">
          <strong>Error</strong> <span className="backup-status-message">{status.message}</span>
        </span>
        <button type="button" className="button" data-testid="backup.retry" onClick={() => connections.connect(provider)}>
          Retry
        </button>
      </>
    );
  } else {
    control = (
      <button type="button" className="button primary" data-testid="backup.connect" onClick={() => connections.connect(provider)}>
        Connect to {label}
      </button>
    );
  }
  return (
    <div className="settings-row indented" data-testid="backup.connection-row">
      <div className="settings-row-text">
        <div className="settings-row-label">Connection</div>
        <div className="settings-row-help">Authenticate with {label} to enable folder browsing</div>
      </div>
      <div className="settings-row-control backup-connection" aria-live="polite">
        {control}
      </div>
    </div>
  );
}

function LocalFolderRow({ value, onChange }: { value: string; onChange: (path: string) => void }) {
  const id = useId();
  const inHost = isDesktopHost();
  const browse = () => {
    pickFolder().then(
      (path) => {
        if (path !== undefined) onChange(path);
      },
      (e: unknown) => console.error('[LocalFolderPicker] pick_folder failed:', hostErrorText(e)),
    );
  };
  return (
    <div className="settings-row" data-testid="backup.local-row">
      <div className="settings-row-text">
        <label className="settings-row-label" htmlFor={id}>
          Backup folder path
        </label>
        <div className="settings-row-help">Absolute path on this device</div>
      </div>
      <div className="settings-row-control backup-local">
        <input id={id} type="text" className="settings-text" value={value} maxLength={500} data-testid="backup.local-path" onChange={(e) => onChange(e.target.value)} />
        <button type="button" className="button" data-testid="backup.browse" disabled={!inHost} title={inHost ? undefined : 'Choosing a folder needs the desktop app'} onClick={browse}>
          Browse…
        </button>
      </div>
    </div>
  );
}

const segmentsOf = (path: string) => path.split('/').filter((s) => s !== '');
const pathOf = (segments: string[]) => (segments.length === 0 ? '' : `/${segments.join('/')}`);

interface FolderPickerProps {
  provider: string;
  label: string;
  chosen: string;
  onSelect: (path: string) => void;
  connections: Connections;
  settings: BuildSettings;
  fetch?: Fetch;
}

type Listing = { name: 'loading' } | { name: 'error'; message: string } | { name: 'ready'; folders: FolderEntry[] };

function FolderPicker({ provider, label, chosen, onSelect, connections, settings, fetch: fetchFn }: FolderPickerProps) {
  const [open, setOpen] = useState(false);
  const [segments, setSegments] = useState<string[]>([]);
  const [listing, setListing] = useState<Listing>({ name: 'loading' });
  const [naming, setNaming] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const generation = useRef(0);
  const newName = useRef<HTMLInputElement>(null);
  const needsConnection = requiresAuth(provider);

  const client = async () => {
    const token = needsConnection ? await connections.manager.getToken(provider) : null;
    if (needsConnection && token === null) {
      connections.markDisconnected(provider);
      throw new Error(`Connect to ${label} to browse its folders.`);
    }
    return folderClient(provider, apiBases(settings), token?.accessToken ?? null, fetchFn);
  };

  const load = (at: string[]) => {
    // The row that was clicked is about to be replaced; keep the focus inside the picker so Escape still means "close the picker".
    if (picker.current && folderList.current?.contains(document.activeElement)) picker.current.focus({ preventScroll: true });
    const mine = ++generation.current;
    setSegments(at);
    setListing({ name: 'loading' });
    client()
      .then((c) => c.listDirectories(pathOf(at)))
      .then(
        (folders) => mine === generation.current && setListing({ name: 'ready', folders }),
        (e: unknown) => mine === generation.current && setListing({ name: 'error', message: messageOf(e, 'Failed to load folders') }),
      );
  };

  useEffect(() => () => void generation.current++, []);
  const newFolderButton = useRef<HTMLButtonElement>(null);
  const picker = useRef<HTMLDivElement>(null);
  const folderList = useRef<HTMLUListElement>(null);
  const openButton = useRef<HTMLButtonElement>(null);
  const wasOpen = useRef(false);
  useEffect(() => {
    if (!open && wasOpen.current) openButton.current?.focus();
    wasOpen.current = open;
  }, [open]);
  const wasNaming = useRef(false);
  useEffect(() => {
    const isNaming = naming !== null;
    if (open && isNaming) newName.current?.focus();
    // The field is gone: the focus goes back to where naming started rather than to the page, where Escape would close the dialog.
    else if (open && wasNaming.current) newFolderButton.current?.focus();
    wasNaming.current = isNaming;
  }, [open, naming !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  const openPicker = async () => {
    if (needsConnection && connections.status(provider).name !== 'authenticated') {
      connections.connect(provider);
      return;
    }
    if (needsConnection && (await connections.manager.getToken(provider)) === null) {
      // Expired and the refresh was refused: the only way on is to connect again.
      connections.markDisconnected(provider);
      connections.connect(provider);
      return;
    }
    setOpen(true);
    setNaming(null);
    setActionError(null);
    load(segmentsOf(chosen));
  };

  const create = () => {
    const name = (naming ?? '').trim();
    if (!name || name.includes('/')) return;
    setActionError(null);
    client()
      .then((c) => c.createDirectory(pathOf([...segments, name])))
      .then(
        () => {
          setNaming(null);
          load(segments);
        },
        (e: unknown) => setActionError(messageOf(e, 'Failed to create folder')),
      );
  };

  const remove = (folder: FolderEntry) => {
    setActionError(null);
    client()
      .then((c) => c.deleteDirectory(pathOf([...segments, folder.name])))
      .then(
        () => load(segments),
        (e: unknown) => setActionError(messageOf(e, 'Failed to delete folder')),
      );
  };

  const onNameKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      create();
    }
  };

  // Escape steps back one level: the name being typed, then the picker, never the whole dialog.
  const onPickerKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    if (naming !== null) setNaming(null);
    else setOpen(false);
  };

  if (!open) {
    return (
      <button ref={openButton} type="button" className="button backup-folder-button" data-testid="backup.folder-open" onClick={() => void openPicker()}>
        {chosen || `Select folder in ${label}…`}
      </button>
    );
  }

  const here = pathOf(segments);
  return (
    <div ref={picker} tabIndex={-1} className="backup-picker" data-testid="backup.picker" data-escape-local onKeyDown={onPickerKey}>
      <nav className="backup-crumbs" aria-label="Folder path">
        <button type="button" className="backup-crumb" data-testid="backup.crumb" onClick={() => load([])}>
          {label}
        </button>
        {segments.map((s, i) => (
          <span key={i} className="backup-crumb-part">
            <span className="backup-crumb-sep" aria-hidden="true">
              /
            </span>
            <button type="button" className="backup-crumb" data-testid="backup.crumb" aria-current={i === segments.length - 1 ? 'location' : undefined} onClick={() => load(segments.slice(0, i + 1))}>
              {s}
            </button>
          </span>
        ))}
      </nav>
      <ul ref={folderList} className="backup-folders" aria-busy={listing.name === 'loading'} data-testid="backup.folders">
        {listing.name === 'loading' && <li className="backup-note">Loading…</li>}
        {listing.name === 'error' && (
          <li className="backup-note error" role="alert" data-testid="backup.list-error">
            {listing.message}
          </li>
        )}
        {segments.length > 0 && (
          <li>
            <button type="button" className="backup-folder back" data-testid="backup.back" onClick={() => load(segments.slice(0, -1))}>
              Back
            </button>
          </li>
        )}
        {listing.name === 'ready' &&
          listing.folders.map((f) => (
            <li key={f.id || f.name} className="backup-folder-item" data-testid="backup.folder">
              <button type="button" className="backup-folder" onClick={() => load([...segments, f.name])}>
                <FolderIcon />
                <span className="backup-folder-name">{f.name}</span>
              </button>
              <button type="button" className="icon-button backup-delete" title="Delete folder" aria-label="Delete folder" data-testid="backup.delete" onClick={() => remove(f)}>
                <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true">
                  <path d="M4 7h16M10 11v6M14 11v6M6 7l1 12a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-12M9 7V4h6v3" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" />
                </svg>
              </button>
            </li>
          ))}
        {listing.name === 'ready' && listing.folders.length === 0 && <li className="backup-note">No folders found</li>}
      </ul>
      {actionError && (
        <p className="backup-note error" role="alert" data-testid="backup.action-error">
          {actionError}
        </p>
      )}
      {naming !== null ? (
        <div className="backup-new">
          <input
            ref={newName}
            type="text"
            className="settings-text"
            placeholder="New folder name"
            aria-label="New folder name"
            data-testid="backup.new-name"
            value={naming}
            onChange={(e) => setNaming(e.target.value)}
            onKeyDown={onNameKey}
          />
          <button type="button" className="button primary" data-testid="backup.create" disabled={!naming.trim() || naming.includes('/')} onClick={create}>
            Create
          </button>
          <button type="button" className="button ghost" data-testid="backup.new-cancel" onClick={() => setNaming(null)}>
            Cancel
          </button>
        </div>
      ) : null}
      <div className="backup-picker-actions">
        {naming === null && (
          <button ref={newFolderButton} type="button" className="button ghost" data-testid="backup.new-folder" onClick={() => setNaming('')}>
            New Folder
          </button>
        )}
        <span className="backup-gap" />
        <button type="button" className="button ghost" data-testid="backup.picker-cancel" onClick={() => setOpen(false)}>
          Cancel
        </button>
        <button
          type="button"
          className="button primary"
          data-testid="backup.select"
          onClick={() => {
            onSelect(here);
            setOpen(false);
          }}
        >
          Select &quot;{here || 'Root'}&quot;
        </button>
      </div>
    </div>
  );
}

function messageOf(e: unknown, fallback: string): string {
  return e instanceof Error && e.message ? e.message : fallback;
}

function FolderIcon() {
  return (
    <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true">
      <path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinejoin="round" />
    </svg>
  );
}
