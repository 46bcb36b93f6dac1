// The model download panel's rows and the state each row is in. Kept apart
// from the view so the transitions (listing, progress events, the answer of a
// download) can be followed without a window.

export interface ModelRowSpec {
  name: string;
  label: string;
  sizeLabel: string;
  description: string;
}

export const MODEL_ROWS: readonly ModelRowSpec[] = [
  { name: 'ggml-tiny.en.bin', label: 'Tiny (English)', sizeLabel: '~39 MB', description: 'Fastest, English-only. Good for quick notes.' },
  { name: 'ggml-base.en.bin', label: 'Base (English)', sizeLabel: '~74 MB', description: 'Balanced speed and accuracy, English-only.' },
  { name: 'ggml-small.en.bin', label: 'Small (English)', sizeLabel: '~141 MB', description: 'Higher accuracy, English-only. Recommended.' },
];

/** One listed model as the host reports it. */
export interface ModelInfo {
  name: string;
  size_bytes: number;
  path: string;
}

export interface DownloadProgress {
  model: string;
  downloaded: number;
  total: number | null;
}

export type RowStatus = 'downloading' | 'done' | 'error';
export type ShownState = 'idle' | 'downloading' | 'verifying' | 'done' | 'error';

export interface PanelState {
  downloaded: ReadonlySet<string>;
  status: Readonly<Record<string, RowStatus>>;
  progress: Readonly<Record<string, number>>;
  error: Readonly<Record<string, string>>;
  /** The folder the listed models live in, once any is listed. */
  folder: string | null;
}

export const initialPanel: PanelState = { downloaded: new Set(), status: {}, progress: {}, error: {}, folder: null };

export type PanelEvent =
  | { type: 'listed'; models: ModelInfo[] }
  | { type: 'progress'; event: DownloadProgress }
  | { type: 'started'; name: string }
  | { type: 'finished'; name: string }
  | { type: 'failed'; name: string; error: string };

const folderOf = (path: string): string | null => {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut > 0 ? path.slice(0, cut) : null;
};

export function panelReducer(state: PanelState, e: PanelEvent): PanelState {
  switch (e.type) {
    case 'listed': {
      const present = e.models.filter((m) => m.size_bytes > 0);
      const first = present[0];
      return { ...state, downloaded: new Set(present.map((m) => m.name)), folder: first ? folderOf(first.path) : state.folder };
    }
    case 'progress': {
      const { model, downloaded, total } = e.event;
      // Without a declared length there is nothing to measure against: the bar waits.
      if (total === null || !(total > 0)) return state;
      return { ...state, progress: { ...state.progress, [model]: Math.min(1, downloaded / total) } };
    }
    case 'started':
      return { ...state, status: { ...state.status, [e.name]: 'downloading' }, progress: { ...state.progress, [e.name]: 0 }, error: without(state.error, e.name) };
    case 'finished':
      return { ...state, status: { ...state.status, [e.name]: 'done' } };
    case 'failed':
      return { ...state, status: { ...state.status, [e.name]: 'error' }, error: { ...state.error, [e.name]: e.error } };
  }
}

function without<T>(record: Readonly<Record<string, T>>, key: string): Record<string, T> {
  const { [key]: _, ...rest } = record;
  return rest;
}

/**
 * What a row shows. A listed model is done whatever its status. Once every
 * byte has arrived the host is still checking the file against its published
 * digest, which for the larger models takes a noticeable moment.
 */
export function shownState(state: PanelState, name: string): ShownState {
  if (state.downloaded.has(name)) return 'done';
  const status = state.status[name];
  if (status === 'downloading') return (state.progress[name] ?? 0) >= 1 ? 'verifying' : 'downloading';
  return status ?? 'idle';
}

export function percent(state: PanelState, name: string): number {
  return Math.round((state.progress[name] ?? 0) * 100);
}
