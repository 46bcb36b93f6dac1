// The panel over a stand-in for the desktop bridge that answers as the host
// does: commands resolve with JSON or reject with one error text, and
// "download-progress" payloads arrive through listen.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HardwareRow, ModelPanel } from './ModelPanel';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

type Pending = { resolve: (v: unknown) => void; reject: (e: unknown) => void };
let container: HTMLDivElement;
let root: Root;
let progress: ((p: unknown) => void) | null;
let calls: [string, object][];
let answers: Record<string, (args: object) => Promise<unknown>>;
let downloads: Pending[];

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  calls = [];
  downloads = [];
  progress = null;
  answers = {
    get_available_models: async () => [],
    get_hardware_info: async () => ({ cpuCores: 8, gpuAvailable: false, gpuBackend: 'CPU only' }),
    download_whisper_model: () => new Promise((resolve, reject) => downloads.push({ resolve, reject })),
  };
  window.songloftHost = {
    invoke: (name, args) => {
      calls.push([name, args]);
      return answers[name]!(args);
    },
    listen: (event, cb) => {
      if (event === 'download-progress') progress = cb;
      return () => {
        if (progress === cb) progress = null;
      };
    },
  };
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
  delete window.songloftHost;
  vi.restoreAllMocks();
});

const flush = () => act(async () => await new Promise((r) => setTimeout(r, 0)));
const rowOf = (name: string) => container.querySelector<HTMLElement>(`[data-model="${name}"]`)!;

describe('model panel', () => {
  it('downloads with a moving bar, lists again when done, and stops listening when closed', async () => {
    act(() => root.render(<ModelPanel />));
    await flush();
    act(() => rowOf('ggml-base.en.bin').querySelector<HTMLButtonElement>('.model-download-btn')!.click());
    expect(calls.at(-1)).toEqual(['download_whisper_model', { modelName: 'ggml-base.en.bin' }]);
    expect(rowOf('ggml-base.en.bin').querySelector('.model-download-btn')).toBeNull();
    const fill = () => rowOf('ggml-base.en.bin').querySelector<HTMLElement>('.model-progress-fill')!.style.width;
    expect(fill()).toBe('0%');
    act(() => progress!({ model: 'ggml-base.en.bin', downloaded: 37, total: 100 }));
    expect(fill()).toBe('37%');
    expect(rowOf('ggml-base.en.bin').querySelector('.model-progress-label')!.textContent).toBe('37%');
    // Another model's event leaves this bar alone.
    act(() => progress!({ model: 'ggml-tiny.en.bin', downloaded: 99, total: 100 }));
    expect(fill()).toBe('37%');
    act(() => progress!({ model: 'ggml-base.en.bin', downloaded: 100, total: 100 }));
    expect(rowOf('ggml-base.en.bin').dataset.state).toBe('verifying');
    answers.get_available_models = async () => [{ name: 'ggml-base.en.bin', size_bytes: 147964211, path: '/home/w/.local/share/app/models/ggml-base.en.bin' }];
    await act(async () => downloads[0]!.resolve('/home/w/.local/share/app/models/ggml-base.en.bin'));
    await flush();
    expect(rowOf('ggml-base.en.bin').dataset.state).toBe('done');
    expect(rowOf('ggml-base.en.bin').textContent).toContain('Downloaded');
    expect(calls.filter(([n]) => n === 'get_available_models')).toHaveLength(2);
    expect(container.querySelector('.model-folder')!.textContent).toBe('Models folder: /home/w/.local/share/app/models');
    act(() => root.unmount());
    expect(progress).toBeNull();
    root = createRoot(container);
  });

  it("shows the host's text under the row and offers the button again; a failed listing changes nothing", async () => {
    answers.get_available_models = async () => Promise.reject('Cannot read models dir: Permission denied');
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    act(() => root.render(<ModelPanel />));
    await flush();
    expect(rowOf('ggml-tiny.en.bin').dataset.state).toBe('idle');
    act(() => rowOf('ggml-tiny.en.bin').querySelector<HTMLButtonElement>('.model-download-btn')!.click());
    await act(async () => downloads[0]!.reject('Download failed: HTTP 404 Not Found'));
    expect(rowOf('ggml-tiny.en.bin').querySelector('.model-error')!.textContent!.trim()).toBe('Download failed: HTTP 404 Not Found');
    expect(rowOf('ggml-tiny.en.bin').querySelector('.model-download-btn')!.getAttribute('title')).toBe('Download Tiny (English)');
  });
});

describe('hardware row', () => {
  it('reads the host once and says CPU Only', async () => {
    act(() => root.render(<HardwareRow />));
    await flush();
    expect(container.textContent).toBe('CPU Only8 CPU cores available. No GPU acceleration detected. Transcription runs on CPU.');
    expect(calls.filter(([n]) => n === 'get_hardware_info')).toHaveLength(1);
  });

  it('shows nothing and logs when the host fails', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    answers.get_hardware_info = async () => Promise.reject('boom');
    act(() => root.render(<HardwareRow />));
    await flush();
    expect(container.textContent).toBe('');
    expect(error.mock.calls[0]![0]).toBe('Failed to get hardware info:');
  });
});
