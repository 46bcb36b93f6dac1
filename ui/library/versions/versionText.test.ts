import { describe, expect, it } from 'vitest';
import { deleteMessage } from './versionText';

describe('deleteMessage', () => {
  const pin = (projectName: string) => ({ projectId: `prj_${projectName}`, projectName });
  it.each([
    [[], 'Delete version 4? This cannot be undone.'],
    [[pin('Night Album')], 'Delete version 4? This cannot be undone. This version is pinned in "Night Album" — deleting clears that pin.'],
    [[pin('A'), pin('B')], 'Delete version 4? This cannot be undone. This version is pinned in "A", "B" — deleting clears those pins.'],
  ])('%j', (pins, text) => {
    expect(deleteMessage({ versionNumber: 4, pinnedInProjects: pins })).toBe(text);
  });
});
