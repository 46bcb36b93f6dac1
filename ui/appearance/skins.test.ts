import { describe, expect, it } from 'vitest';
import { freshDefaults } from '../settings/preferences';
import { activeSkin, applySkin, BUILT_IN_SKINS, deleteSkin, duplicateSkin, importSkin, parseSkinFile, saveSkin, SKIN_ERRORS, skinFileName, skinFileText } from './skins';

const file = (over: Record<string, unknown> = {}, values: Record<string, unknown> = {}) =>
  JSON.stringify({ id: 'x', name: 'Night Shift', schemaVersion: 1, values, ...over });

describe('built-in skins', () => {
  it('are the ten in order, each holding every appearance field', () => {
    expect(BUILT_IN_SKINS.map((s) => s.id)).toEqual([
      'vibe-coding', 'modern', 'hip-cool', 'formal', 'retro-terminal', 'midnight-tide', 'golden-hour', 'synthwave', 'crimson-noir', 'daybreak',
    ]);
    const fields = Object.keys(freshDefaults().appearance).sort();
    for (const s of BUILT_IN_SKINS) expect(Object.keys(s.values).sort()).toEqual(fields);
    expect(BUILT_IN_SKINS[4]!.createdAt).toBe('2026-04-07T00:00:00.000Z');
    expect(BUILT_IN_SKINS[5]!.createdAt).toBe('2026-07-12T00:00:00.000Z');
  });
});

describe('skin file import', () => {
  it.each([
    ['text over 256 KiB', 'x'.repeat(256 * 1024 + 1), SKIN_ERRORS.tooLarge],
    ['not JSON', '{"id":', SKIN_ERRORS.notJson],
    ['an array', '[1,2]', SKIN_ERRORS.incomplete],
    ['no id', JSON.stringify({ name: 'a', schemaVersion: 1, values: {} }), SKIN_ERRORS.incomplete],
    ['a numeric name', file({ name: 5 }), SKIN_ERRORS.incomplete],
    ['a text schemaVersion', file({ schemaVersion: '1' }), SKIN_ERRORS.incomplete],
    ['values as an array', file({ values: [] }), SKIN_ERRORS.incomplete],
    ['a newer format', file({ schemaVersion: 2 }), SKIN_ERRORS.newer],
  ])('refuses %s', (_, text, error) => {
    expect(parseSkinFile(text)).toEqual({ ok: false, error });
  });

  it('takes only appearance fields of the right type and fills the rest from the defaults', () => {
    const result = parseSkinFile(file({}, { accentColor: 12, backgroundColor: '#101010', lineHeight: 2, glassEffects: 'no', secret: 'x', editorFontFamily: 'y'.repeat(600) }));
    if (!result.ok) throw new Error(result.error);
    const defaults = freshDefaults().appearance;
    expect(result.skin.values).toEqual({ ...defaults, backgroundColor: '#101010', lineHeight: 2, editorFontFamily: 'y'.repeat(500) });
    expect(result.skin.values).not.toHaveProperty('secret');
  });

  it('gives the new skin a fresh id and bounded, typed metadata', () => {
    const now = new Date('2026-09-01T10:00:00Z');
    const long = 'n'.repeat(300);
    const result = parseSkinFile(file({ name: long, description: 7, author: 'Ana', tags: ['a', 3, 'b'.repeat(250), ...Array(60).fill('t')], version: 'two', builtIn: true }), now);
    if (!result.ok) throw new Error(result.error);
    const s = result.skin;
    expect(s.id).not.toBe('x');
    expect(s.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(s.name).toHaveLength(200);
    expect([s.description, s.author]).toEqual(['', 'Ana']);
    expect(s.tags).toHaveLength(50);
    expect(s.tags[1]).toHaveLength(200);
    expect([s.version, s.schemaVersion, s.builtIn, s.createdAt, s.updatedAt]).toEqual([1, 1, false, now.toISOString(), now.toISOString()]);
    const unnamed = parseSkinFile(file({ name: '' }));
    expect(unnamed.ok && unnamed.skin.name).toBe('Imported Skin');
  });

  it('lays an older file over the defaults before choosing its values', () => {
    const result = parseSkinFile(file({ schemaVersion: 0 }, { accentColor: '#00FF00' }));
    expect(result.ok && result.skin.values.accentColor).toBe('#00FF00');
    expect(result.ok && result.skin.values.uiDensity).toBe('comfortable');
  });

  it('round-trips an exported skin', () => {
    const exported = skinFileText(BUILT_IN_SKINS[3]!);
    expect(exported).toBe(JSON.stringify(BUILT_IN_SKINS[3], null, 2));
    const back = parseSkinFile(exported);
    expect(back.ok && back.skin.values).toEqual(BUILT_IN_SKINS[3]!.values);
  });
});

describe('skin operations', () => {
  it('applies a skin to the appearance and marks it active', () => {
    const next = applySkin(freshDefaults(), 'formal');
    expect(next.appearance.theme).toBe('light');
    expect(next.appearance.backgroundColor).toBe('#FAF9F6');
    expect(activeSkin(next).id).toBe('formal');
    expect(activeSkin({ ...next, skins: { ...next.skins, activeSkinId: 'gone' } }).id).toBe('vibe-coding');
  });

  it('saves, duplicates and deletes custom skins; deleting the active one returns to Vibe Coding', () => {
    const start = applySkin(freshDefaults(), 'synthwave');
    const saved = saveSkin(start, 'Mine', ['x']);
    expect(saved.skin.values).toEqual(start.appearance);
    expect(saved.skin.builtIn).toBe(false);
    const dup = duplicateSkin(saved.prefs, 'hip-cool', 'Hip/Cool Copy')!;
    expect(dup.skin.values).toEqual(BUILT_IN_SKINS[2]!.values);
    expect(dup.prefs.skins.customSkins.map((s) => s.name)).toEqual(['Mine', 'Hip/Cool Copy']);
    const active = applySkin(dup.prefs, dup.skin.id);
    expect(active.appearance.accentColor).toBe('#F472B6');
    const after = deleteSkin(active, dup.skin.id);
    expect(after.skins.activeSkinId).toBe('vibe-coding');
    expect(after.appearance).toEqual(freshDefaults().appearance);
    expect(after.skins.customSkins.map((s) => s.name)).toEqual(['Mine']);
    // Built-in skins cannot be deleted, and deleting an inactive one leaves the look alone.
    expect(deleteSkin(active, 'modern')).toBe(active);
    expect(deleteSkin(active, saved.skin.id).appearance.accentColor).toBe('#F472B6');
  });

  it('imports into the custom list', () => {
    const result = importSkin(freshDefaults(), file());
    expect('prefs' in result && result.prefs.skins.customSkins.map((s) => s.name)).toEqual(['Night Shift']);
    expect(importSkin(freshDefaults(), 'nope')).toEqual({ error: SKIN_ERRORS.notJson });
  });

  it.each([
    ['My: Skin?', 'My_Skin.skn'],
    ['  a / b  ', 'a_b.skn'],
    ['**', 'skin.skn'],
    ['Late\tNight   Set', 'Late_Night_Set.skn'],
  ])('suggests %j as %j', (name, expected) => {
    expect(skinFileName(name)).toBe(expected);
  });
});
