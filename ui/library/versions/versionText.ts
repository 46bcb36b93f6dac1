// What the history panel says about a version, where the wording depends on the version.
import type { SongVersion } from './versionsApi';

/** The delete confirmation, naming the projects whose pin the delete clears. */
export function deleteMessage(v: Pick<SongVersion, 'versionNumber' | 'pinnedInProjects'>): string {
  let text = `Delete version ${v.versionNumber}? This cannot be undone.`;
  const pins = v.pinnedInProjects;
  if (pins.length > 0) {
    text += ` This version is pinned in ${pins.map((p) => `"${p.projectName}"`).join(', ')} — deleting clears ${pins.length === 1 ? 'that pin' : 'those pins'}.`;
  }
  return text;
}
