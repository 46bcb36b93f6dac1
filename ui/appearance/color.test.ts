import { describe, expect, it } from 'vitest';
import { bestContrastOn, contrastRatio, parseHex, relativeLuminance, rgba, shiftLightness } from './color';

describe('colour arithmetic', () => {
  it.each([
    ['#000', 20, '#333333'], // greys come back as round(lightness × 255)
    ['#ffffff', -100, '#000000'],
    ['#ffffff', 30, '#ffffff'], // clamped at 100
    ['#000000', -5, '#000000'], // clamped at 0
    ['#ff0000', -20, '#990000'],
    ['#9D4EDD', 12, '#b981e7'],
    ['#FAF9F6', -3, '#f5f2ec'],
    ['#FAF9F6', -4.5, '#f2efe7'], // fractional steps (1.5 × −3)
    ['#111827', 7.5, '#1d2842'],
    ['#ABC', 0, '#aabbcc'], // three digits double, output is six lower-case digits
  ])('shiftLightness(%s, %s) = %s', (colour, delta, expected) => {
    expect(shiftLightness(colour, delta)).toBe(expected);
  });

  it('writes rgba with the channels of short and long forms', () => {
    expect(rgba('#9D4EDD', 0.08)).toBe('rgba(157, 78, 221, 0.08)');
    expect(rgba('#fff', 0.5)).toBe('rgba(255, 255, 255, 0.5)');
    expect(parseHex('#0a0E27')).toEqual({ r: 10, g: 14, b: 39 });
    expect(() => parseHex('#12345')).toThrow();
  });

  it.each([
    ['#ffffff', '#000000', 21],
    ['#000000', '#ffffff', 21], // order does not matter
    ['#777777', '#ffffff', 4.48],
    ['#808080', '#0A0E27', 4.81],
    ['#1a1a2e', '#1a1a2e', 1],
  ])('contrast of %s on %s is %s', (a, b, ratio) => {
    expect(contrastRatio(a, b)).toBeCloseTo(ratio, 2);
  });

  it('linearises channels with the 0.04045 threshold', () => {
    // 10/255 = 0.0392 lies below the threshold (linear part), 11/255 = 0.0431 above it.
    expect(relativeLuminance('#0a0a0a')).toBeCloseTo(0.0392157 / 12.92, 6);
    expect(relativeLuminance('#0b0b0b')).toBeCloseTo(((0.0431373 + 0.055) / 1.055) ** 2.4, 6);
  });

  it('bestContrastOn takes the strongest candidate, the first on ties, and needs one', () => {
    expect(bestContrastOn('#0A0E27', ['#1a1a2e', '#ffffff'])).toBe('#ffffff');
    expect(bestContrastOn('#ffffff', ['#ffffff', '#1a1a2e'])).toBe('#1a1a2e');
    expect(bestContrastOn('#777777', ['#123456', '#123456'.toUpperCase()])).toBe('#123456');
    expect(() => bestContrastOn('#ffffff', [])).toThrow('bestContrastOn requires at least one candidate colour');
  });
});
