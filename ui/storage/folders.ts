// Browsing, creating and deleting folders in a connected drive, so the user
// can pick where backups go. Each provider speaks its own file API; "local"
// and "icloud" have nothing to browse from here (the service writes there).
import type { Fetch } from './oauthManager';
import type { ApiBases } from './providers';

export interface FolderEntry {
  id: string;
  name: string;
  /** Slash-separated, relative to the drive root. */
  path: string;
}

export interface FolderClient {
  listDirectories(path?: string): Promise<FolderEntry[]>;
  createDirectory(path: string): Promise<FolderEntry>;
  deleteDirectory(path: string): Promise<void>;
}

// Enough for any folder a person browses; a provider that keeps answering "more" cannot hold the picker forever.
const MAX_PAGES = 50;

const segmentsOf = (path: string | undefined): string[] => (path ?? '').split('/').filter((s) => s !== '');

async function safeText(res: Response): Promise<string> {
  try {
    return await res.text();
  } catch {
    return '';
  }
}

async function json(res: Response): Promise<Record<string, unknown>> {
  try {
    const v = (await res.json()) as unknown;
    return v && typeof v === 'object' ? (v as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

function requireToken(token: string | null | undefined, name: string): string {
  if (!token) throw new Error(`${name}: accessToken is required`);
  return token;
}

// --- Dropbox ---------------------------------------------------------------

export function dropboxClient(api: string, accessToken: string | null, fetchFn: Fetch = fetch): FolderClient {
  const token = () => requireToken(accessToken, 'Dropbox');
  const call = (endpoint: string, body: unknown) =>
    fetchFn(`${api}/${endpoint}`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token()}`, 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
  const normal = (path: string | undefined) => {
    const p = path ?? '';
    if (p === '' || p === '/') return '';
    return p.startsWith('/') ? p : `/${p}`;
  };
  return {
    async listDirectories(path) {
      const entries: Record<string, unknown>[] = [];
      let res = await call('files/list_folder', { path: normal(path), recursive: false });
      // A large folder comes in pages; the rest follows the cursor.
      for (let pages = 0; ; pages++) {
        if (!res.ok) throw new Error(`Dropbox listDirectories failed [${res.status}]: ${res.statusText}`);
        const body = await json(res);
        if (Array.isArray(body.entries)) entries.push(...(body.entries as Record<string, unknown>[]));
        if (body.has_more !== true || typeof body.cursor !== 'string' || pages >= MAX_PAGES) break;
        res = await call('files/list_folder/continue', { cursor: body.cursor });
      }
      return entries
        .filter((e) => e['.tag'] === 'folder')
        .map((e) => ({
          id: String(e.id ?? ''),
          name: String(e.name ?? ''),
          path: typeof e.path_lower === 'string' ? e.path_lower : `/${String(e.name ?? '')}`,
        }));
    },
    async createDirectory(path) {
      const p = normal(path);
      const res = await call('files/create_folder_v2', { path: p, autorename: false });
      if (!res.ok) throw new Error(`Dropbox createDirectory failed [${res.status}]: ${await safeText(res)}`);
      const meta = ((await json(res)).metadata ?? {}) as Record<string, unknown>;
      const name = typeof meta.name === 'string' ? meta.name : (segmentsOf(p).at(-1) ?? '');
      return { id: String(meta.id ?? ''), name, path: typeof meta.path_lower === 'string' ? meta.path_lower : p };
    },
    async deleteDirectory(path) {
      const res = await call('files/delete_v2', { path: normal(path) });
      if (res.ok) return;
      const body = await json(res);
      // Already gone is what the user wanted.
      if (typeof body.error_summary === 'string' && body.error_summary.startsWith('path_lookup/not_found')) return;
      throw new Error(`Dropbox deleteDirectory failed [${res.status}]: ${JSON.stringify(body.error ?? body)}`);
    },
  };
}

// --- OneDrive --------------------------------------------------------------

const encodePath = (segments: string[]) => segments.map(encodeURIComponent).join('/');
const SELECT = '$select=id,name,folder,parentReference';

export function onedriveClient(drive: string, accessToken: string | null, fetchFn: Fetch = fetch): FolderClient {
  const auth = () => ({ Authorization: `Bearer ${requireToken(accessToken, 'OneDrive')}` });
  const children = (segments: string[]) => (segments.length === 0 ? `${drive}/root/children` : `${drive}/root:/${encodePath(segments)}:/children`);
  return {
    async listDirectories(path) {
      const items: Record<string, unknown>[] = [];
      let next: string | null = `${children(segmentsOf(path))}?${SELECT}`;
      // Graph pages a long folder; each page names the next.
      for (let pages = 0; next !== null && pages < MAX_PAGES; pages++) {
        const res = await fetchFn(next, { headers: auth() });
        if (res.status === 404) return [];
        if (!res.ok) throw new Error(`OneDrive listDirectories failed [${res.status}]: ${res.statusText}`);
        const body = await json(res);
        if (Array.isArray(body.value)) items.push(...(body.value as Record<string, unknown>[]));
        next = typeof body['@odata.nextLink'] === 'string' ? body['@odata.nextLink'] : null;
      }
      return items
        .filter((i) => i.folder !== undefined && i.folder !== null)
        .map((i) => {
          const parent = (i.parentReference ?? {}) as { path?: unknown };
          const parentPath = typeof parent.path === 'string' ? parent.path.replace(/^\/drive\/root:/, '') : '';
          const name = String(i.name ?? '');
          return { id: String(i.id ?? ''), name, path: `${parentPath === '' ? '' : parentPath}/${name}` };
        });
    },
    async createDirectory(path) {
      const segments = segmentsOf(path);
      const name = segments.at(-1) ?? '';
      const res = await fetchFn(children(segments.slice(0, -1)), {
        method: 'POST',
        headers: { ...auth(), 'Content-Type': 'application/json' },
        body: JSON.stringify({ name, folder: {}, '@microsoft.graph.conflictBehavior': 'rename' }),
      });
      if (!res.ok) throw new Error(`OneDrive createDirectory failed [${res.status}]: ${await safeText(res)}`);
      const body = await json(res);
      return { id: String(body.id ?? ''), name: typeof body.name === 'string' ? body.name : name, path };
    },
    async deleteDirectory(path) {
      const res = await fetchFn(`${drive}/root:/${encodePath(segmentsOf(path))}`, { method: 'DELETE', headers: auth() });
      if (res.ok || res.status === 404) return;
      throw new Error(`OneDrive deleteDirectory failed [${res.status}]: ${res.statusText}`);
    },
  };
}

// --- Google Drive ----------------------------------------------------------

const FOLDER_MIME = 'application/vnd.google-apps.folder';
const quote = (s: string) => s.replace(/\\/g, '\\\\').replace(/'/g, "\\'");

export function googleDriveClient(api: string, accessToken: string | null, fetchFn: Fetch = fetch): FolderClient {
  const auth = () => ({ Authorization: `Bearer ${requireToken(accessToken, 'Google Drive')}` });
  const search = (q: string, pageSize: number) =>
    fetchFn(`${api}/files?${new URLSearchParams({ q, fields: 'files(id,name)', pageSize: String(pageSize) }).toString()}`, { headers: auth() });
  const findChild = async (parent: string, name: string): Promise<string | null> => {
    const res = await search(`name = '${quote(name)}' and '${quote(parent)}' in parents and mimeType = '${FOLDER_MIME}' and trashed = false`, 1);
    if (!res.ok) throw new Error(`Google Drive folder search failed [${res.status}]: ${res.statusText}`);
    const files = ((await json(res)).files ?? []) as { id?: unknown }[];
    const first = Array.isArray(files) ? files[0] : undefined;
    return first && typeof first.id === 'string' ? first.id : null;
  };
  const walk = async (segments: string[]): Promise<string | null> => {
    let id = 'root';
    for (const s of segments) {
      const next = await findChild(id, s);
      if (next === null) return null;
      id = next;
    }
    return id;
  };
  const create = async (name: string, parent: string, failure: string): Promise<{ id: string; name: string }> => {
    const res = await fetchFn(`${api}/files`, {
      method: 'POST',
      headers: { ...auth(), 'Content-Type': 'application/json' },
      body: JSON.stringify({ name, mimeType: FOLDER_MIME, parents: [parent] }),
    });
    if (!res.ok) throw new Error(`${failure} [${res.status}]: ${await safeText(res)}`);
    const body = await json(res);
    return { id: String(body.id ?? ''), name: typeof body.name === 'string' ? body.name : name };
  };
  return {
    async listDirectories(path) {
      const segments = segmentsOf(path);
      const id = await walk(segments);
      if (id === null) return [];
      const res = await search(`'${quote(id)}' in parents and mimeType = '${FOLDER_MIME}' and trashed = false`, 1000);
      if (!res.ok) throw new Error(`Google Drive listDirectories failed [${res.status}]: ${res.statusText}`);
      const files = ((await json(res)).files ?? []) as { id?: unknown; name?: unknown }[];
      const base = (path ?? '').replace(/\/+$/, '');
      return (Array.isArray(files) ? files : []).map((f) => ({
        id: String(f.id ?? ''),
        name: String(f.name ?? ''),
        path: `${base}/${String(f.name ?? '')}`,
      }));
    },
    async createDirectory(path) {
      const segments = segmentsOf(path);
      let parent = 'root';
      for (const s of segments.slice(0, -1)) {
        parent = (await findChild(parent, s)) ?? (await create(s, parent, 'Google Drive createDirectory (intermediate) failed')).id;
      }
      const made = await create(segments.at(-1) ?? '', parent, 'Google Drive createDirectory failed');
      return { id: made.id, name: made.name, path };
    },
    async deleteDirectory(path) {
      const id = await walk(segmentsOf(path));
      if (id === null || id === 'root') return;
      const res = await fetchFn(`${api}/files/${encodeURIComponent(id)}`, { method: 'DELETE', headers: auth() });
      if (res.ok || res.status === 404) return;
      throw new Error(`Google Drive deleteDirectory failed [${res.status}]: ${res.statusText}`);
    },
  };
}

// --- Local folder and iCloud ----------------------------------------------

export const nothingToBrowse: FolderClient = {
  listDirectories: async () => [],
  createDirectory: async (path) => {
    const name = segmentsOf(path).at(-1) ?? '';
    return { id: path, name, path };
  },
  deleteDirectory: async () => {},
};

export function folderClient(provider: string, bases: ApiBases, accessToken: string | null, fetchFn?: Fetch): FolderClient {
  switch (provider) {
    case 'dropbox':
      return dropboxClient(bases.dropbox, accessToken, fetchFn);
    case 'onedrive':
      return onedriveClient(bases.onedrive, accessToken, fetchFn);
    case 'google-drive':
      return googleDriveClient(bases.googleDrive, accessToken, fetchFn);
    default:
      return nothingToBrowse;
  }
}
