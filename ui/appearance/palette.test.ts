import { describe, expect, it } from 'vitest';
import { freshDefaults } from '../settings/preferences';
import { contrastRatio, TEXT_CONTRAST, UI_CONTRAST } from './color';
import { appCustomProperties, derivePalette, editorCustomProperties, resolveCursorColor, type Appearance, type ResolvedTheme } from './palette';
import { BUILT_IN_SKINS } from './skins';

const appearance = (over: Partial<Appearance> = {}): Appearance => ({ ...freshDefaults().appearance, ...over });
const skinAppearance = (id: string) => appearance(BUILT_IN_SKINS.find((s) => s.id === id)!.values as Partial<Appearance>);

describe('derived palette', () => {
  it('uses the base palettes for the default background, in either theme', () => {
    const dark = derivePalette(appearance(), 'dark');
    expect(dark.surfaces).toEqual(['#0A0E27', '#1a1d38', '#16213e', '#0f1235', '#12163a']);
    expect(dark.pageBackground).toBe('#0A0E27');
    // #808080 reads on surface 0 but not on surface 1 (#1a1d38): one step of +4 lightness.
    expect(dark.textMuted).toBe('#8a8a8a');
    // Light with the dark default background: the light base, unchanged, and its own page colour.
    const light = derivePalette(appearance(), 'light');
    expect(light.surfaces).toEqual(['#ffffff', '#f5f5fa', '#f0f0f5', '#ffffff', '#e8e8f0']);
    expect(light.inputBg).toBe('#ffffff');
    expect(light.pageBackground).toBe('#ffffff');
    expect(light.textPrimary).toBe('#1a1a2e');
  });

  it('derives surfaces from a chosen background with step 5 in dark and −3 in light', () => {
    const formal = derivePalette(skinAppearance('formal'), 'light');
    expect(formal.surfaces).toEqual(['#FAF9F6', '#f5f2ec', '#efece2', '#f7f6f1', '#f2efe7']);
    expect(formal.inputBg).toBe('#f2efe7');
    expect(formal.pageBackground).toBe('#FAF9F6');
    const modern = derivePalette(skinAppearance('modern'), 'dark');
    expect(modern.surfaces).toEqual(['#111827', '#192339', '#202e4b', '#151d30', '#1d2842']);
    // The default background is recognised whatever its case.
    expect(derivePalette(appearance({ backgroundColor: '#0a0e27' }), 'dark').surfaces[1]).toBe('#1a1d38');
  });

  it('paints a gradient page only for the gradient variant', () => {
    const synth = derivePalette(skinAppearance('synthwave'), 'dark');
    expect(synth.pageBackground).toBe('linear-gradient(160deg, #150936, #4A1259)');
    expect(synth.surfaces[0]).toBe('#170B36');
    expect(derivePalette(appearance({ backgroundVariant: 'noise' }), 'light').pageBackground).toBe('#0A0E27');
  });

  it('moves a weak muted text and status colours until they read, and keeps strong ones', () => {
    const pale = derivePalette(appearance({ backgroundColor: '#F4F4F4' }), 'light');
    for (const c of [pale.textMuted, pale.success, pale.danger, pale.info]) {
      for (const s of pale.surfaces) expect(contrastRatio(c, s)).toBeGreaterThanOrEqual(TEXT_CONTRAST);
    }
    expect(pale.success).not.toBe('#38A169');
    expect(derivePalette(appearance(), 'dark').info).toBe('#63B3ED');
  });

  it('gives an accent that is hard to see a plain focus ring instead', () => {
    const dim = derivePalette(appearance({ accentColor: '#1B1F3A' }), 'dark');
    expect(dim.focusRing).toBe('#ffffff');
    const paleOnLight = derivePalette(appearance({ accentColor: '#EEEEEE' }), 'light');
    expect(paleOnLight.focusRing).toBe('#1a1a2e');
    expect(derivePalette(appearance({ accentColor: '#F472B6' }), 'dark').focusRing).toBe('#F472B6');
  });

  // Computed from the palette, so a skin whose colours cannot be made readable fails here.
  const themes: ResolvedTheme[] = ['dark', 'light'];
  it.each(BUILT_IN_SKINS.flatMap((skin) => themes.map((theme) => [skin.id, theme] as const)))(
    'every text and border of %s in the %s theme meets its contrast on every surface',
    (id, theme) => {
      const p = derivePalette(skinAppearance(id), theme);
      const text = { textPrimary: p.textPrimary, textSecondary: p.textSecondary, textTertiary: p.textTertiary, textMuted: p.textMuted, inputText: p.inputText, success: p.success, danger: p.danger, info: p.info, warning: p.warning };
      const ui = { borderDefault: p.borderDefault, focusRing: p.focusRing };
      const failures: string[] = [];
      for (const [i, surface] of [...p.surfaces, p.inputBg].entries()) {
        for (const [name, colour] of Object.entries(text)) if (contrastRatio(colour, surface) < TEXT_CONTRAST) failures.push(`${name} ${colour} on surface ${i} ${surface}`);
        for (const [name, colour] of Object.entries(ui)) if (contrastRatio(colour, surface) < UI_CONTRAST) failures.push(`${name} ${colour} on surface ${i} ${surface}`);
        if (contrastRatio(p.borderStrong, surface) < 4.8) failures.push(`borderStrong on surface ${i}`);
      }
      if (contrastRatio(p.textOnAccent, p.accent) < TEXT_CONTRAST) failures.push(`textOnAccent ${p.textOnAccent} on accent ${p.accent}`);
      expect(failures).toEqual([]);
    },
  );
});

describe('custom properties', () => {
  it.each([
    ['dark', 'strong', ['0.64', '0.72', '0.8']],
    ['dark', 'medium', ['0.52', '0.59', '0.65']],
    ['light', 'subtle', ['0.12', '0.16', '0.2']],
    ['dark', 'whatever', ['0.4', '0.45', '0.5']],
  ] as const)('%s theme, %s shadows', (theme, shadowIntensity, alphas) => {
    // An unknown intensity (a newer client's) counts as subtle.
    const props = appCustomProperties(appearance({ shadowIntensity: shadowIntensity as never }), theme);
    expect([props['--shadow-soft'], props['--shadow-medium'], props['--shadow-strong']]).toEqual([
      `0 1px 3px rgba(0, 0, 0, ${alphas[0]})`,
      `0 8px 24px rgba(0, 0, 0, ${alphas[1]})`,
      `0 24px 64px rgba(0, 0, 0, ${alphas[2]})`,
    ]);
  });

  it('maps styles to their values and falls back on unknown ones', () => {
    const none = appCustomProperties(appearance({ shadowIntensity: 'none', borderRadiusStyle: 'pill', glassEffects: false, motionPreference: 'reduced', animationSpeed: 'slow', scrollbarStyle: 'overlay', uiDensity: 'compact' }), 'dark');
    expect(none['--shadow-medium']).toBe('none');
    expect([none['--radius-sm'], none['--radius-md'], none['--radius-lg'], none['--radius-full']]).toEqual(['9999px', '14px', '20px', '9999px']);
    expect(none['--glass-backdrop-filter']).toBe('none');
    expect(none['--glass-effects-on']).toBe('0');
    expect(none['--motion-scale']).toBe('1');
    expect(none['--scrollbar-display']).toBe('thin');
    expect(none['--ui-density-scale']).toBe('0.85');
    const odd = appCustomProperties(appearance({ borderRadiusStyle: 'blob' as never, uiDensity: 'toString' as never, uiFontFamily: 'Inter' }), 'light');
    expect(odd['--radius-md']).toBe('8px');
    expect(odd['--ui-density-scale']).toBe('1');
    expect(odd['--ui-font-family']).toBe('Inter');
  });

  it('filters colour only when saturation or brightness moved', () => {
    expect(appCustomProperties(appearance(), 'dark')['--ui-filter']).toBe('none');
    expect(appCustomProperties(appearance({ uiSaturation: 150 }), 'dark')['--ui-filter']).toBe('saturate(1.5) brightness(1)');
  });
});

describe('editor properties and the caret', () => {
  const editor = freshDefaults().editor;
  it.each([
    [{ cursorColorMode: 'custom', cursorColor: '#FF0000' }, appearance(), 'dark', '#FF0000'],
    [{ cursorColorMode: 'accent' }, appearance({ accentColor: '#2563EB' }), 'light', '#2563EB'],
    [{ cursorColorMode: 'auto' }, appearance(), 'dark', '#FFFFFF'],
    [{ cursorColorMode: 'auto' }, skinAppearance('daybreak'), 'light', '#1A1A2E'],
    [{ cursorColorMode: undefined, cursorColor: undefined }, appearance(), 'light', '#1A1A2E'], // absent fields read as auto
    [{ cursorColorMode: 'custom', cursorColor: undefined }, appearance(), 'light', '#FFFFFF'],
  ] as const)('caret %j', (over, look, theme, expected) => {
    expect(resolveCursorColor({ ...editor, ...over } as never, look, theme)).toBe(expected);
  });

  it('follows the editor settings', () => {
    const props = editorCustomProperties(
      { ...editor, wordWrap: false, cursorStyle: 'underline', cursorBlink: false, currentLineHighlight: false, rhymeHighlightColor: '#00FF00', focusModeOpacity: 30 },
      appearance({ editorFontFamily: 'serif', editorFontSize: 20, lineHeight: 1.5, letterSpacing: 30 }),
      'dark',
    );
    expect(props).toMatchObject({
      '--editor-font-family': "'Georgia', 'Cambria', 'Times New Roman', serif",
      '--editor-font-size': '20px',
      '--editor-line-height': '1.5',
      '--editor-letter-spacing': '0.03em',
      '--editor-current-line-height': '30px',
      '--editor-white-space': 'pre',
      '--editor-overflow-x': 'auto',
      '--editor-caret-shape': 'underscore',
      '--editor-caret-animation': 'manual',
      '--editor-line-highlight-bg': 'transparent',
      '--editor-focus-dim-opacity': '0.3',
      '--editor-rhyme-highlight-color': '#00FF0040',
    });
    const plain = editorCustomProperties({ ...editor, rhymeHighlightColor: '' }, appearance(), 'dark');
    expect(plain['--editor-caret-shape']).toBe('bar');
    expect(plain['--editor-line-highlight-bg']).toBe('rgba(157, 78, 221, 0.06)');
    expect(plain['--editor-rhyme-highlight-color']).toBe('rgba(157, 78, 221, 0.25)');
  });
});
