import { afterEach, describe, expect, it, vi } from 'vitest';
import { pickFolder, saveFile } from './files';
import type { SongloftHost } from './host';

function installHost(handle: (name: string, args: object) => Promise<unknown>) {
  const host: SongloftHost = { invoke: vi.fn(handle), listen: vi.fn(() => () => {}) };
  window.songloftHost = host;
  return host;
}

afterEach(() => {
  delete window.songloftHost;
  vi.restoreAllMocks();
});

describe('saveFile inside the desktop host', () => {
  it('sends the data with the one filter, or nulls without one, and returns the answer', async () => {
    const host = installHost(async (_name, args) => (args as { suggestedName: string }).suggestedName === 'keep.spro');
    await expect(saveFile('{"a":1}', 'keep.spro', { name: 'Song', extensions: ['spro'] })).resolves.toBe(true);
    await expect(saveFile('text', 'cancelled.txt')).resolves.toBe(false);
    expect(host.invoke).toHaveBeenNthCalledWith(1, 'export_text_file', {
      suggestedName: 'keep.spro',
      contents: '{"a":1}',
      filterName: 'Song',
      filterExtensions: ['spro'],
    });
    expect(host.invoke).toHaveBeenNthCalledWith(2, 'export_text_file', {
      suggestedName: 'cancelled.txt',
      contents: 'text',
      filterName: null,
      filterExtensions: null,
    });
  });

  it('rejects with the host text unchanged', async () => {
    installHost(async () => Promise.reject('Cannot write file: Permission denied'));
    await expect(saveFile('x', 'a.txt')).rejects.toThrow(/^Cannot write file: Permission denied$/);
  });
});

describe('saveFile in a plain browser', () => {
  it('downloads a blob of the given media type under the suggested name and releases it', async () => {
    const blobs: Blob[] = [];
    URL.createObjectURL = vi.fn((b: Blob) => {
      blobs.push(b);
      return 'blob:song';
    });
    URL.revokeObjectURL = vi.fn();
    const clicked: { href: string; download: string; attached: boolean }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push({ href: this.href, download: this.download, attached: document.body.contains(this) });
    });

    await expect(saveFile('lyrics', 'song.txt', undefined, 'text/plain')).resolves.toBe(true);
    expect(clicked).toEqual([{ href: 'blob:song', download: 'song.txt', attached: true }]);
    expect(blobs[0]?.type).toBe('text/plain');
    expect(await blobs[0]?.text()).toBe('lyrics');
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:song');
    expect(document.querySelector('a')).toBeNull();

    await saveFile('{}', 'settings.json');
    expect(blobs[1]?.type).toBe('application/json');
  });
});

describe('pickFolder', () => {
  it('is nothing outside the host and the chosen path or nothing inside it', async () => {
    await expect(pickFolder()).resolves.toBeUndefined();
    let answer: string | null = '/home/me/Backups';
    const host = installHost(async () => answer);
    await expect(pickFolder()).resolves.toBe('/home/me/Backups');
    answer = null;
    await expect(pickFolder()).resolves.toBeUndefined();
    expect(host.invoke).toHaveBeenCalledWith('pick_folder', {});
  });
});
