// The palette derived from the appearance settings, and the custom properties
// the workspace and the editor carry. A handful of chosen colours become a
// full set of surfaces, text and border colours that stay readable on the
// chosen background: whatever cannot reach its contrast as given is moved in
// lightness until it does.
import type { Preferences } from '../settings/fields';
import { bestContrastOn, contrastRatio, relativeLuminance, rgba, shiftLightness, TEXT_CONTRAST, UI_CONTRAST } from './color';

export type Appearance = Preferences['appearance'];
export type EditorPrefs = Preferences['editor'];
export type ResolvedTheme = 'dark' | 'light';

export const DEFAULT_BACKGROUND = '#0A0E27';

interface BasePalette {
  surfaces: [string, string, string, string, string];
  textPrimary: string;
  textSecondary: string;
  textTertiary: string;
  textMuted: string;
  borderSubtle: string;
  inputBg: string;
  inputText: string;
  inputBorder: string;
  inputScheme: ResolvedTheme;
  overlayBackdrop: string;
  shadowColour: string;
  hover: string;
  hoverStrong: string;
  warning: string;
}

const BASE: Record<ResolvedTheme, BasePalette> = {
  dark: {
    surfaces: ['#0A0E27', '#1a1d38', '#16213e', '#0f1235', '#12163a'],
    textPrimary: '#ffffff',
    textSecondary: '#e0e0e0',
    textTertiary: '#b0b0b0',
    textMuted: '#808080',
    borderSubtle: 'rgba(255, 255, 255, 0.05)',
    inputBg: '#12163a',
    inputText: '#e0e0e0',
    inputBorder: 'rgba(255, 255, 255, 0.15)',
    inputScheme: 'dark',
    overlayBackdrop: 'rgba(0, 0, 0, 0.6)',
    shadowColour: 'rgba(0, 0, 0, 0.5)',
    hover: 'rgba(255, 255, 255, 0.03)',
    hoverStrong: 'rgba(255, 255, 255, 0.08)',
    warning: '#f0b429',
  },
  light: {
    surfaces: ['#ffffff', '#f5f5fa', '#f0f0f5', '#ffffff', '#e8e8f0'],
    textPrimary: '#1a1a2e',
    textSecondary: '#333355',
    textTertiary: '#555577',
    textMuted: '#666680',
    borderSubtle: 'rgba(0, 0, 0, 0.06)',
    inputBg: '#ffffff',
    inputText: '#1a1a2e',
    inputBorder: 'rgba(0, 0, 0, 0.15)',
    inputScheme: 'light',
    overlayBackdrop: 'rgba(0, 0, 0, 0.4)',
    shadowColour: 'rgba(0, 0, 0, 0.15)',
    hover: 'rgba(0, 0, 0, 0.03)',
    hoverStrong: 'rgba(0, 0, 0, 0.06)',
    warning: '#b45309',
  },
};

export const STATUS_BASE = { success: '#38A169', danger: '#E53E3E', info: '#63B3ED' } as const;
const STATUS_SUBTLE_ALPHA = 0.15;
const LIGHT_ON = '#ffffff';
const DARK_ON = '#1a1a2e';

export interface Palette {
  theme: ResolvedTheme;
  /** The base palette actually used (see `colourTone`). */
  tone: ResolvedTheme;
  /** Surfaces 0..4 as colours (surface 0 is the background colour even when the page shows a gradient). */
  surfaces: [string, string, string, string, string];
  pageBackground: string;
  textPrimary: string;
  textSecondary: string;
  textTertiary: string;
  textMuted: string;
  textOnAccent: string;
  borderSubtle: string;
  borderDefault: string;
  borderStrong: string;
  focusRing: string;
  accent: string;
  accentHover: string;
  accentSubtle: string;
  accentLight: string;
  accentMedium: string;
  accentStrong: string;
  accentBorder: string;
  accentText: string;
  selectionBg: string;
  inputBg: string;
  inputText: string;
  inputBorder: string;
  inputFocus: string;
  inputScheme: ResolvedTheme;
  overlayBackdrop: string;
  shadowColour: string;
  hover: string;
  hoverStrong: string;
  warning: string;
  success: string;
  danger: string;
  info: string;
}

const minContrast = (colour: string, surfaces: readonly string[]) => Math.min(...surfaces.map((s) => contrastRatio(colour, s)));

/** The first of `start` shifted by step × n (n = 1..limit) that reaches `ratio` on every surface, else the last one tried. */
function shiftUntil(start: string, step: number, limit: number, ratio: number, surfaces: readonly string[]): string {
  let candidate = start;
  for (let n = 1; n <= limit; n++) {
    candidate = shiftLightness(start, step * n);
    if (minContrast(candidate, surfaces) >= ratio) return candidate;
  }
  return candidate;
}

function readable(colour: string, step: number, surfaces: readonly string[]): string {
  return minContrast(colour, surfaces) >= TEXT_CONTRAST ? colour : shiftUntil(colour, step, 20, TEXT_CONTRAST, surfaces);
}

export function isCustomBackground(appearance: Pick<Appearance, 'backgroundColor'>): boolean {
  return appearance.backgroundColor.toLowerCase() !== DEFAULT_BACKGROUND.toLowerCase();
}

/**
 * Which base palette colours a background: the theme's own for the default
 * background, otherwise the one whose text reads on the chosen colour. A dark
 * skin under the light theme would otherwise put dark text on a dark page,
 * and no lightness shift of the text could rescue that.
 */
export function colourTone(appearance: Pick<Appearance, 'backgroundColor'>, theme: ResolvedTheme): ResolvedTheme {
  if (!isCustomBackground(appearance)) return theme;
  return bestContrastOn(appearance.backgroundColor, [LIGHT_ON, DARK_ON]) === LIGHT_ON ? 'dark' : 'light';
}

export function derivePalette(appearance: Appearance, theme: ResolvedTheme): Palette {
  const tone = colourTone(appearance, theme);
  const base = BASE[tone];
  const dark = tone === 'dark';
  let surfaces = [...base.surfaces] as Palette['surfaces'];
  let inputBg = base.inputBg;
  const custom = isCustomBackground(appearance);
  if (custom) {
    const s0 = appearance.backgroundColor;
    const s = dark ? 5 : -3;
    surfaces = [s0, shiftLightness(s0, s), shiftLightness(s0, 2 * s), shiftLightness(s0, s / 2), shiftLightness(s0, 1.5 * s)];
    inputBg = shiftLightness(s0, 1.5 * s);
  }

  let pageBackground: string;
  if (appearance.backgroundVariant === 'gradient') {
    pageBackground = `linear-gradient(${appearance.gradientAngle}deg, ${appearance.gradientStartColor}, ${appearance.gradientEndColor})`;
  } else if (!dark && !custom && appearance.backgroundVariant === 'solid') {
    pageBackground = base.surfaces[0];
  } else {
    pageBackground = appearance.backgroundColor;
  }

  const byLuminance = [...surfaces].sort((a, b) => relativeLuminance(a) - relativeLuminance(b));
  const lightest = byLuminance[byLuminance.length - 1]!;
  const darkest = byLuminance[0]!;
  const borderStart = dark ? lightest : darkest;
  const borderStep = dark ? 6 : -6;
  const textStep = dark ? 4 : -4;

  const accent = appearance.accentColor;
  const focusRing = minContrast(accent, surfaces) >= UI_CONTRAST ? accent : bestContrastOn(lightest, [LIGHT_ON, DARK_ON]);

  return {
    theme,
    tone,
    surfaces,
    pageBackground,
    textPrimary: base.textPrimary,
    textSecondary: base.textSecondary,
    textTertiary: base.textTertiary,
    textMuted: readable(base.textMuted, textStep, surfaces),
    textOnAccent: bestContrastOn(accent, [LIGHT_ON, DARK_ON]),
    borderSubtle: base.borderSubtle,
    borderDefault: shiftUntil(borderStart, borderStep, 16, UI_CONTRAST, surfaces),
    borderStrong: shiftUntil(borderStart, borderStep, 16, 4.8, surfaces),
    focusRing,
    accent,
    accentHover: shiftLightness(accent, 12),
    accentSubtle: rgba(accent, 0.08),
    accentLight: rgba(accent, 0.12),
    accentMedium: rgba(accent, 0.2),
    accentStrong: rgba(accent, 0.3),
    accentBorder: rgba(accent, 0.5),
    accentText: accent,
    selectionBg: rgba(accent, 0.3),
    inputBg,
    inputText: base.inputText,
    inputBorder: base.inputBorder,
    inputFocus: rgba(accent, 0.5),
    inputScheme: base.inputScheme,
    overlayBackdrop: base.overlayBackdrop,
    shadowColour: base.shadowColour,
    hover: base.hover,
    hoverStrong: base.hoverStrong,
    warning: readable(base.warning, textStep, surfaces),
    success: readable(STATUS_BASE.success, textStep, surfaces),
    danger: readable(STATUS_BASE.danger, textStep, surfaces),
    info: readable(STATUS_BASE.info, textStep, surfaces),
  };
}

export const SYSTEM_FONT = "-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, 'Helvetica Neue', Arial, sans-serif";
export const MONO_FONT = "'Monaco', 'Menlo', 'Cascadia Code', 'Fira Code', 'Courier New', monospace";
const EDITOR_FONTS: Record<string, string> = {
  system: SYSTEM_FONT,
  mono: MONO_FONT,
  serif: "'Georgia', 'Cambria', 'Times New Roman', serif",
  humanist: "'Gill Sans', 'Gill Sans MT', 'Calibri', 'Trebuchet MS', sans-serif",
};
const UI_FONTS: Record<string, string> = { system: SYSTEM_FONT, mono: MONO_FONT };

const DENSITY: Record<string, number> = { compact: 0.85, comfortable: 1, spacious: 1.15 };
const RADII: Record<string, [string, string, string, string]> = {
  sharp: ['0px', '0px', '0px', '0px'],
  rounded: ['4px', '8px', '12px', '9999px'],
  pill: ['9999px', '14px', '20px', '9999px'],
};
const SHADOW_OFFSETS = ['0 1px 3px', '0 8px 24px', '0 24px 64px'] as const;
const SHADOW_BASE: Record<ResolvedTheme, [number, number, number]> = { dark: [0.4, 0.45, 0.5], light: [0.12, 0.16, 0.2] };
const SHADOW_FACTOR: Record<string, number> = { none: 0, subtle: 1, medium: 1.3, strong: 1.6 };
const MOTION_FACTOR: Record<string, number> = { full: 1, reduced: 0.5, none: 0 };
const SPEED: Record<string, number> = { instant: 0, fast: 0.5, normal: 1, slow: 2 };
const SCROLLBAR: Record<string, string> = { auto: 'auto', overlay: 'thin', always: 'auto', hidden: 'none' };

const own = <T>(table: Record<string, T>, key: string): T | undefined => (Object.hasOwn(table, key) ? table[key] : undefined);

export function shadowAlphas(theme: ResolvedTheme, intensity: string): [number, number, number] | null {
  const factor = own(SHADOW_FACTOR, intensity) ?? 1;
  if (factor === 0) return null;
  return SHADOW_BASE[theme].map((b) => Math.min(0.85, Math.round(b * factor * 100) / 100)) as [number, number, number];
}

export type CustomProperties = Record<`--${string}`, string>;

/** The properties the workspace container carries. */
export function appCustomProperties(appearance: Appearance, theme: ResolvedTheme, palette = derivePalette(appearance, theme)): CustomProperties {
  const p = palette;
  const radii = own(RADII, appearance.borderRadiusStyle) ?? RADII.rounded!;
  const alphas = shadowAlphas(theme, appearance.shadowIntensity);
  const shadow = (i: number) => (alphas ? `${SHADOW_OFFSETS[i]} rgba(0, 0, 0, ${alphas[i]})` : 'none');
  const motion = own(MOTION_FACTOR, appearance.motionPreference) ?? 1;
  const speed = own(SPEED, appearance.animationSpeed) ?? 1;
  const plainFilter = appearance.uiSaturation === 100 && appearance.uiBrightness === 100;
  return {
    '--surface-0': p.pageBackground,
    '--surface-1': p.surfaces[1],
    '--surface-2': p.surfaces[2],
    '--surface-3': p.surfaces[3],
    '--surface-4': p.surfaces[4],
    '--app-bg': p.pageBackground,
    '--app-bg-secondary': p.surfaces[1],
    '--app-bg-tertiary': p.surfaces[2],
    '--text-primary': p.textPrimary,
    '--text-secondary': p.textSecondary,
    '--text-tertiary': p.textTertiary,
    '--text-muted': p.textMuted,
    '--text-on-accent': p.textOnAccent,
    '--app-text': p.textPrimary,
    '--app-text-muted': p.textMuted,
    '--border-subtle': p.borderSubtle,
    '--border-default': p.borderDefault,
    '--border-strong': p.borderStrong,
    '--app-border': p.borderDefault,
    '--focus-ring': p.focusRing,
    '--focus-ring-width': '2px',
    '--focus-ring-offset': '2px',
    '--accent': p.accent,
    '--accent-hover': p.accentHover,
    '--accent-subtle': p.accentSubtle,
    '--accent-light': p.accentLight,
    '--accent-medium': p.accentMedium,
    '--accent-strong': p.accentStrong,
    '--accent-border': p.accentBorder,
    '--accent-text': p.accentText,
    '--app-accent': p.accent,
    '--app-accent-hover': p.accentHover,
    '--app-accent-muted': p.accentSubtle,
    '--app-accent-border': p.accentBorder,
    '--input-bg': p.inputBg,
    '--input-text': p.inputText,
    '--input-border': p.inputBorder,
    '--input-focus': p.inputFocus,
    '--input-scheme': p.inputScheme,
    '--overlay-backdrop': p.overlayBackdrop,
    '--shadow-color': p.shadowColour,
    '--hover-bg': p.hover,
    '--hover-bg-strong': p.hoverStrong,
    '--warning': p.warning,
    '--success': p.success,
    '--danger': p.danger,
    '--info': p.info,
    '--warning-subtle': rgba(p.warning, STATUS_SUBTLE_ALPHA),
    '--success-subtle': rgba(p.success, STATUS_SUBTLE_ALPHA),
    '--danger-subtle': rgba(p.danger, STATUS_SUBTLE_ALPHA),
    '--info-subtle': rgba(p.info, STATUS_SUBTLE_ALPHA),
    '--app-selection-bg': p.selectionBg,
    '--ui-font-family': own(UI_FONTS, appearance.uiFontFamily) ?? appearance.uiFontFamily,
    '--ui-font-size': `${appearance.uiFontSize}px`,
    '--sidebar-width': `${appearance.sidebarWidth}px`,
    '--right-panel-width': `${appearance.rightPanelWidth}px`,
    '--ui-density-scale': String(own(DENSITY, appearance.uiDensity) ?? 1),
    '--radius-sm': radii[0],
    '--radius-md': radii[1],
    '--radius-lg': radii[2],
    '--radius-full': radii[3],
    '--shadow-soft': shadow(0),
    '--shadow-medium': shadow(1),
    '--shadow-strong': shadow(2),
    '--glass-backdrop-filter': appearance.glassEffects ? 'blur(12px) saturate(180%)' : 'none',
    '--glass-effects-on': appearance.glassEffects ? '1' : '0',
    '--motion-duration-factor': String(motion),
    '--motion-speed-multiplier': String(speed),
    '--motion-scale': String(motion * speed),
    '--scrollbar-display': own(SCROLLBAR, appearance.scrollbarStyle) ?? 'auto',
    '--scrollbar-thickness': `${appearance.scrollbarThickness}px`,
    '--ui-filter': plainFilter ? 'none' : `saturate(${appearance.uiSaturation / 100}) brightness(${appearance.uiBrightness / 100})`,
  };
}

/** The caret colour the editor shows: the chosen one, the accent, or whichever of white and ink reads better on the editor's surface. */
export function resolveCursorColor(editor: Pick<EditorPrefs, 'cursorColorMode' | 'cursorColor'>, appearance: Appearance, theme: ResolvedTheme): string {
  // Stored copies from before the caret colour existed lack both fields.
  const mode = editor.cursorColorMode ?? 'auto';
  if (mode === 'custom') return editor.cursorColor ?? '#FFFFFF';
  if (mode === 'accent') return appearance.accentColor;
  return bestContrastOn(derivePalette(appearance, theme).surfaces[0], ['#FFFFFF', '#1A1A2E']);
}

export function editorCustomProperties(editor: EditorPrefs, appearance: Appearance, theme: ResolvedTheme): CustomProperties {
  const size = appearance.editorFontSize;
  const caretShape = editor.cursorStyle === 'beam' ? 'bar' : editor.cursorStyle === 'block' ? 'block' : 'underscore';
  return {
    '--editor-font-family': own(EDITOR_FONTS, appearance.editorFontFamily) ?? appearance.editorFontFamily,
    '--editor-font-size': `${size}px`,
    '--editor-line-height': String(appearance.lineHeight),
    '--editor-letter-spacing': `${appearance.letterSpacing / 1000}em`,
    '--editor-current-line-height': `${size * appearance.lineHeight}px`,
    '--editor-white-space': editor.wordWrap ? 'pre-wrap' : 'pre',
    '--editor-overflow-x': editor.wordWrap ? 'hidden' : 'auto',
    '--editor-tab-size': String(editor.tabWidth),
    '--editor-caret-shape': caretShape,
    '--editor-caret-animation': editor.cursorBlink ? 'auto' : 'manual',
    '--editor-caret-color': resolveCursorColor(editor, appearance, theme),
    '--editor-font-ligatures': editor.fontLigatures ? 'normal' : 'none',
    '--editor-webkit-font-smoothing': editor.subpixelRendering ? 'auto' : 'antialiased',
    '--editor-moz-font-smoothing': editor.subpixelRendering ? 'auto' : 'grayscale',
    '--editor-line-highlight-bg': editor.currentLineHighlight ? rgba(appearance.accentColor, 0.06) : 'transparent',
    '--editor-focus-dim-opacity': String(editor.focusModeOpacity / 100),
    '--editor-rhyme-highlight-color': editor.rhymeHighlightColor ? `${editor.rhymeHighlightColor}40` : rgba(appearance.accentColor, 0.25),
  };
}
