import { describe, expect, it } from 'vitest';
import { COVER_PALETTES, defaultCover, fnv1a, hslToHex, paletteIndex, randomCover } from './cover';

describe('default cover', () => {
  it('hashes with 32-bit FNV-1a over UTF-16 units', () => {
    expect(fnv1a('')).toBe(2166136261);
    expect(fnv1a('a')).toBe(0xe40c292c);
    expect(fnv1a('foobar')).toBe(0xbf9cf968);
  });

  it('converts HSL to lower-case hex', () => {
    expect(hslToHex(0, 100, 50)).toBe('#ff0000');
    expect(hslToHex(120, 100, 25)).toBe('#008000');
    expect(hslToHex(240, 100, 50)).toBe('#0000ff');
    expect(hslToHex(0, 0, 100)).toBe('#ffffff');
  });

  // Figures worked out apart from this code (a separate HSL conversion), so a
  // slip in the hue steps, shifts or glyph index shows here.
  it.each([
    ['a', '#d83169', '#9f8023', 60, '🪕'],
    ['Night Drive', '#d83171', '#9f6d23', 245, '⭐'],
    ['prj_123', '#31d85e', '#23619f', 336, '📖'],
    // A seed beyond the basic plane hashes its surrogate halves, as every device does.
    ['🎵 x', '#3142d8', '#7a239f', 323, '🎵'],
  ])('%s', (seed, from, to, angle, glyph) => {
    expect(defaultCover(seed)).toEqual({ kind: 'gradient', gradientFrom: from, gradientTo: to, angle, glyph });
    expect(defaultCover(seed)).toEqual(defaultCover(seed));
  });

  it('a palette is recognised only when colours and angle all match', () => {
    const p = COVER_PALETTES[3]!;
    const cover = { kind: 'gradient' as const, gradientFrom: p.from.toUpperCase(), gradientTo: p.to, angle: p.angle, glyph: 'x' };
    expect(paletteIndex(cover)).toBe(3);
    expect(paletteIndex({ ...cover, angle: p.angle + 1 })).toBe(-1);
  });

  it('a shuffled cover comes from the lists', () => {
    const c = randomCover(() => 0.999);
    expect(paletteIndex(c)).toBe(COVER_PALETTES.length - 1);
    expect(c.glyph).toBe('🎚️');
  });
});
