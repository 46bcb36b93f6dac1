import { describe, expect, it } from 'vitest';
import { FIELDS, SECTION_NAMES } from './fields';
import { filterCategories, PAGES, rowSection } from './settingsPages';

// Fields whose control is a block of its own rather than a row of the table.
const BLOCKS = new Set(['recording.silero', 'recording.inputDeviceId', 'skins.activeSkinId', 'skins.customSkins', 'sync.backupProvider', 'sync.backupLocationPath']);

describe('settings pages', () => {
  it('offer a control for every field that has one on the desktop, exactly once, and none for the rest', () => {
    const shown = PAGES.flatMap((page) => page.groups.flatMap((g) => g.rows.filter((r) => r.field).map((r) => `${rowSection(page)}.${r.field}`)));
    expect(shown.filter((f, i) => shown.indexOf(f) !== i)).toEqual([]);
    const wanted = SECTION_NAMES.flatMap((s) =>
      Object.entries(FIELDS[s] as Record<string, { control?: boolean }>)
        .filter(([, spec]) => spec.control !== false)
        .map(([f]) => `${s}.${f}`),
    ).filter((f) => !BLOCKS.has(f));
    expect([...shown].sort()).toEqual([...wanted].sort());
  });

  it('offer only values the record accepts', () => {
    for (const page of PAGES) {
      for (const row of page.groups.flatMap((g) => g.rows)) {
        if (row.kind === 'block') continue;
        const kind = (FIELDS[rowSection(page)!] as Record<string, { kind: { t: string; values?: unknown[]; min?: number; max?: number } }>)[row.field]!.kind;
        if (row.kind === 'select' && kind.t === 'enum') for (const [v] of row.options) expect(kind.values, `${page.id}.${row.field}`).toContain(v);
        if (row.kind === 'slider') {
          expect(row.min, `${page.id}.${row.field}`).toBeGreaterThanOrEqual(kind.min!);
          expect(row.max, `${page.id}.${row.field}`).toBeLessThanOrEqual(kind.max!);
        }
      }
    }
  });

  it('say what every row does', () => {
    const silent = PAGES.flatMap((page) => page.groups.flatMap((g) => g.rows.filter((r) => r.kind !== 'block' && !r.help && !r.helpFor).map((r) => `${page.id}.${r.field}`)));
    expect(silent).toEqual([]);
  });

  it('search matches labels and descriptions', () => {
    expect(filterCategories('sync').map((c) => c.id)).toEqual(['sync']);
    expect(filterCategories('  ').length).toBe(19);
    expect(filterCategories('MOTION').map((c) => c.id)).toEqual(['skins']);
  });
});
