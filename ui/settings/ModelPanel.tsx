// The speech models this app can download, with their state and progress,
// and the machine's transcription hardware. Both talk to the desktop host; in
// a plain browser the panel says so instead of offering buttons that cannot work.
import { useEffect, useReducer, useState } from 'react';
import { hostErrorText, invoke, isDesktopHost, listen } from '../platform/host';
import { initialPanel, MODEL_ROWS, panelReducer, percent, shownState, type DownloadProgress, type ModelInfo } from './models';

export function ModelPanel() {
  const [state, dispatch] = useReducer(panelReducer, initialPanel);
  const desktop = isDesktopHost();

  const list = () =>
    invoke<ModelInfo[]>('get_available_models')
      .then((models) => dispatch({ type: 'listed', models }))
      // A listing that fails leaves the rows as they were; the next download lists again.
      .catch((e) => console.warn('[Models] listing failed:', hostErrorText(e)));

  useEffect(() => {
    if (!desktop) return;
    void list();
    return listen<DownloadProgress>('download-progress', (event) => dispatch({ type: 'progress', event }));
  }, [desktop]);

  const download = (name: string) => {
    dispatch({ type: 'started', name });
    invoke<string>('download_whisper_model', { modelName: name }).then(
      () => {
        dispatch({ type: 'finished', name });
        void list();
      },
      (e) => dispatch({ type: 'failed', name, error: hostErrorText(e) }),
    );
  };

  if (!desktop) {
    return <p className="settings-note">Local models are managed in the desktop app.</p>;
  }
  return (
    <div className="model-downloader" data-testid="settings.models">
      {MODEL_ROWS.map((row) => {
        const shown = shownState(state, row.name);
        const pct = percent(state, row.name);
        const error = state.error[row.name];
        return (
          <div className="model-row" key={row.name} data-model={row.name} data-state={shown}>
            <div className="model-info">
              <div className="model-label">
                {row.label} <span className="model-size">{row.sizeLabel}</span>
              </div>
              <div className="model-description">{row.description}</div>
              {(shown === 'downloading' || shown === 'verifying') && (
                <div className="model-progress">
                  <div className="model-progress-track" role="progressbar" aria-label={`Downloading ${row.label}`} aria-valuemin={0} aria-valuemax={100} aria-valuenow={pct}>
                    <div className="model-progress-fill" style={{ width: `${pct}%` }} />
                  </div>
                  <span className="model-progress-label">{pct}%</span>
                </div>
              )}
              {shown === 'error' && error && (
                <div className="model-error" role="alert">
                  <AlertIcon /> {error}
                </div>
              )}
            </div>
            <div className="model-action">
              {shown === 'done' && (
                <span className="model-badge-downloaded">
                  <CheckIcon /> Downloaded
                </span>
              )}
              {shown === 'downloading' && (
                <span className="model-badge-downloading">
                  <SpinIcon /> Downloading…
                </span>
              )}
              {shown === 'verifying' && (
                <span className="model-badge-downloading">
                  <SpinIcon /> Verifying…
                </span>
              )}
              {(shown === 'idle' || shown === 'error') && (
                <button type="button" className="button model-download-btn" title={`Download ${row.label}`} onClick={() => download(row.name)}>
                  <DownloadIcon /> Download
                </button>
              )}
            </div>
          </div>
        );
      })}
      {state.folder && (
        <p className="settings-note model-folder">
          Models folder: <code>{state.folder}</code>
        </p>
      )}
    </div>
  );
}

interface HardwareInfo {
  cpuCores: number;
  gpuAvailable: boolean;
  gpuBackend: string;
}

export function HardwareRow() {
  const [info, setInfo] = useState<HardwareInfo | null>(null);
  useEffect(() => {
    if (!isDesktopHost()) return;
    let live = true;
    invoke<HardwareInfo>('get_hardware_info').then(
      (i) => live && setInfo(i),
      (e) => console.error('Failed to get hardware info:', e),
    );
    return () => {
      live = false;
    };
  }, []);
  if (!info) return null;
  return (
    <div className="settings-row" data-testid="settings.hardware">
      <div className="settings-row-text">
        <div className="settings-row-label">{info.gpuAvailable ? `GPU Accelerated: ${info.gpuBackend}` : 'CPU Only'}</div>
        <div className="settings-row-help">
          {info.cpuCores} CPU cores available.{' '}
          {info.gpuAvailable ? 'Transcription uses GPU acceleration for faster processing.' : 'No GPU acceleration detected. Transcription runs on CPU.'}
        </div>
      </div>
    </div>
  );
}

const icon = { width: 14, height: 14, viewBox: '0 0 24 24', fill: 'none', stroke: 'currentColor', strokeWidth: 2, strokeLinecap: 'round', strokeLinejoin: 'round', 'aria-hidden': true } as const;
const CheckIcon = () => (
  <svg {...icon}>
    <path d="M20 6 9 17l-5-5" />
  </svg>
);
const DownloadIcon = () => (
  <svg {...icon}>
    <path d="M12 3v12m0 0-4-4m4 4 4-4M5 21h14" />
  </svg>
);
const AlertIcon = () => (
  <svg {...icon}>
    <circle cx="12" cy="12" r="9" />
    <path d="M12 8v5m0 3h.01" />
  </svg>
);
const SpinIcon = () => (
  <svg {...icon} className="spin">
    <path d="M21 12a9 9 0 1 1-6.2-8.56" />
  </svg>
);
