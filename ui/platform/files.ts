// Writing a file the user chooses and choosing a folder: the only two ways the
// interface reaches the user's files. Inside the desktop host the native
// dialogs answer; in a plain browser a save becomes an ordinary download and
// there is no folder to pick.
import { invoke, isDesktopHost } from './host';

export interface SaveFilter {
  name: string;
  /** Without dots, e.g. ["spro"]. */
  extensions: string[];
}

/**
 * Saves `data` under a name the user confirms. Resolves true when written and
 * false when the user cancelled the dialog; rejects with the host's error text.
 */
export async function saveFile(
  data: string,
  suggestedName: string,
  filter?: SaveFilter,
  mediaType = 'application/json',
): Promise<boolean> {
  if (isDesktopHost()) {
    return invoke<boolean>('export_text_file', {
      suggestedName,
      contents: data,
      filterName: filter?.name ?? null,
      filterExtensions: filter?.extensions ?? null,
    });
  }
  const url = URL.createObjectURL(new Blob([data], { type: mediaType }));
  try {
    const link = document.createElement('a');
    link.href = url;
    link.download = suggestedName;
    link.style.display = 'none';
    document.body.appendChild(link);
    link.click();
    link.remove();
  } finally {
    URL.revokeObjectURL(url);
  }
  return true;
}

/** The chosen folder's path, or undefined when cancelled or outside the desktop host. */
export async function pickFolder(): Promise<string | undefined> {
  if (!isDesktopHost()) return undefined;
  const folder = await invoke<string | null>('pick_folder');
  return folder ?? undefined;
}
