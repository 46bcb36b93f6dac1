// The strip at the top of the window that offers, downloads and installs an
// update, or says this version is no longer supported.
import { useEffect } from 'react';
import { installRunning, type UpdateState, type UpdateStore } from './updateStore';
import { startUpdates, updateStore, useUpdateState } from './hostUpdater';
import { DOWNLOAD_LATEST, INSTALLING_TEXT, UNSUPPORTED_TEXT, downloadingText, offerText, withMessage } from './texts';
import './updates.css';

export function bannerHidden(s: UpdateState): boolean {
  if (!s.update) return !s.upgradeRequired;
  // "Later" puts off this very version while nothing is being installed.
  return !s.update.required && !installRunning(s) && s.laterVersion === s.update.version;
}

export function UpdateBanner({ store = updateStore, autoStart = true }: { store?: UpdateStore; autoStart?: boolean }) {
  const s = useUpdateState(store);
  useEffect(() => {
    if (autoStart) startUpdates(store);
  }, [autoStart, store]);

  if (bannerHidden(s)) return null;
  const update = s.update;
  if (!update) {
    return (
      <div className="update-banner update-banner-alert" role="alert" data-testid="updates.banner">
        <span data-testid="updates.banner.text">{UNSUPPORTED_TEXT}</span>
        <button type="button" onClick={() => void store.openDownloadPage()}>
          {DOWNLOAD_LATEST}
        </button>
      </div>
    );
  }

  const later = !update.required && (
    <button type="button" onClick={store.later}>
      Later
    </button>
  );
  let body;
  switch (s.installState) {
    case 'idle':
      body = (
        <>
          <span data-testid="updates.banner.text">{offerText(update.version, update.required)}</span>
          <button type="button" className="update-banner-primary" onClick={() => void store.install()}>
            Update now
          </button>
          {later}
        </>
      );
      break;
    case 'downloading':
      body = <span data-testid="updates.banner.text">{downloadingText(s)}</span>;
      break;
    case 'installing':
      body = <span data-testid="updates.banner.text">{INSTALLING_TEXT}</span>;
      break;
    case 'error':
      body = (
        <>
          <span data-testid="updates.banner.text">{withMessage('Install failed', s.installError)}</span>
          <button type="button" className="update-banner-primary" onClick={() => void store.install()}>
            Retry
          </button>
          {update.manualDownloadUrl && (
            <button type="button" onClick={() => void store.openManualDownload()}>
              Download manually
            </button>
          )}
          {later}
        </>
      );
      break;
  }
  return (
    <div
      className={`update-banner${update.required || s.installState === 'error' ? ' update-banner-alert' : ''}`}
      role={s.installState === 'error' ? 'alert' : 'status'}
      data-testid="updates.banner"
      data-install-state={s.installState}
    >
      {body}
    </div>
  );
}
