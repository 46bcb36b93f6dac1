// The "Updates" section of Settings: the running version, the state of the
// last check, the offered release with its notes and install controls, and
// the log folder for troubleshooting.
import { useEffect, useState } from 'react';
import { hostErrorText, invoke, isDesktopHost } from '../platform/host';
import { channelLabel, readAppInfo, updateStore, useUpdateState } from './hostUpdater';
import { installRunning, type UpdateStore } from './updateStore';
import { DOWNLOAD_LATEST, INSTALLING_TEXT, UNSUPPORTED_TEXT, downloadingText, offerText, withMessage } from './texts';
import './updates.css';

const TROUBLESHOOTING_TEXT =
  'The app keeps a log of what it does (errors, updates, transcription timing; never your lyrics or recordings) on this computer. Nothing is sent anywhere unless you share it with us.';

function sentence(text: string): string {
  return /[.!?…]$/.test(text) ? text : `${text}.`;
}

export interface UpdatesSectionProps {
  store?: UpdateStore;
  /** The running version; read from the host when not given. */
  version?: string | null;
  channel?: string;
  /** Checks when the section opens; only the desktop shell has an updater. */
  checkOnOpen?: boolean;
  openLogFolder?: () => Promise<unknown>;
}

export function UpdatesSection({
  store = updateStore,
  version: givenVersion,
  channel,
  checkOnOpen = isDesktopHost(),
  openLogFolder = () => invoke('open_log_folder'),
}: UpdatesSectionProps) {
  const s = useUpdateState(store);
  const [version, setVersion] = useState<string | null>(givenVersion ?? null);
  const [logError, setLogError] = useState<string | null>(null);

  useEffect(() => {
    if (givenVersion !== undefined) return;
    let live = true;
    void readAppInfo().then((info) => {
      if (live && info) setVersion(info.version);
    });
    return () => {
      live = false;
    };
  }, [givenVersion]);

  useEffect(() => {
    if (checkOnOpen) void store.check();
  }, [checkOnOpen, store]);

  const update = s.update;
  const checking = s.checkState === 'checking';

  return (
    <div className="updates-section" data-testid="updates.section">
      <div className="settings-group">
        <h4 className="settings-group-title">App version</h4>
        <div className="updates-body">
          <p data-testid="updates.section.version">
            Current version: {version ?? '—'} ({channelLabel(channel)})
          </p>

          {checking && !update && <p data-testid="updates.section.status">Checking for updates…</p>}
          {s.checkState === 'up-to-date' && !s.upgradeRequired && <p data-testid="updates.section.status">You’re up to date.</p>}
          {s.upgradeRequired && !update && (
            <div className="updates-alert" role="alert">
              <p>{UNSUPPORTED_TEXT}</p>
              <button type="button" className="button" onClick={() => void store.openDownloadPage()}>
                {DOWNLOAD_LATEST}
              </button>
            </div>
          )}
          {s.checkState === 'error' && (
            <p className="updates-error" role="alert" data-testid="updates.section.check-error">
              {withMessage('Couldn’t check for updates', s.checkError)}
            </p>
          )}

          {update && (
            <div className="updates-offer" data-testid="updates.section.offer">
              <p className="updates-offer-title">{offerText(update.version, update.required)}</p>
              {update.body && (
                <div className="updates-notes" data-testid="updates.section.notes">
                  {update.body}
                </div>
              )}
              {s.installState === 'error' && (
                <p className="updates-error" role="alert" data-testid="updates.section.install-error">
                  {sentence(withMessage('Install failed', s.installError))} Try again, or download the latest release manually.
                </p>
              )}
              {s.installState === 'downloading' && <p data-testid="updates.section.progress">{downloadingText(s)}</p>}
              {s.installState === 'installing' && <p data-testid="updates.section.progress">{INSTALLING_TEXT}</p>}
              <div className="updates-actions">
                <button type="button" className="button button-primary" disabled={installRunning(s)} onClick={() => void store.install()}>
                  {s.installState === 'error' ? 'Retry' : 'Download & Install'}
                </button>
                {update.manualDownloadUrl && (
                  <button type="button" className="button" onClick={() => void store.openManualDownload()}>
                    Download manually
                  </button>
                )}
              </div>
            </div>
          )}

          <div className="updates-actions">
            <button type="button" className="button" disabled={checking} onClick={() => void store.check()}>
              Check for Updates
            </button>
          </div>
        </div>
      </div>

      <div className="settings-group">
        <h4 className="settings-group-title">Troubleshooting</h4>
        <div className="updates-body">
          <p>{TROUBLESHOOTING_TEXT}</p>
          {logError && (
            <p className="updates-error" role="alert" data-testid="updates.section.log-error">
              {logError}
            </p>
          )}
          <div className="updates-actions">
            <button
              type="button"
              className="button"
              onClick={() =>
                openLogFolder().then(
                  () => setLogError(null),
                  (e) => setLogError(hostErrorText(e)),
                )
              }
            >
              Open log folder
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
