// The settings file: export through the save dialog, import from a chosen file.
import { saveFile } from '../platform/files';
import type { ImportResult, PreferencesStore } from './store';

export const SETTINGS_FILE_NAME = 'songloft-pro-settings.json';

export async function exportSettingsFile(store: PreferencesStore): Promise<void> {
  try {
    await saveFile(store.exportJson(), SETTINGS_FILE_NAME, { name: 'JSON', extensions: ['json'] });
  } catch (e) {
    console.error('Failed to export settings', e);
  }
}

/** Reads a chosen file into the store. The caller shows "Settings imported" or "Import failed: {error}". */
export async function importSettingsFile(store: PreferencesStore, file: Blob): Promise<ImportResult> {
  let text: string;
  try {
    text = await file.text();
  } catch (e) {
    return { ok: false, error: e instanceof Error && e.message ? e.message : 'Invalid JSON' };
  }
  return store.importJson(text);
}

/** Opens a file chooser limited to ".json"; resolves with the file, or null when cancelled. */
export function chooseSettingsFile(): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = '.json';
    input.addEventListener('change', () => resolve(input.files?.[0] ?? null), { once: true });
    input.addEventListener('cancel', () => resolve(null), { once: true });
    input.click();
  });
}

export function importFailedText(error: string): string {
  return `Import failed: ${error}`;
}
