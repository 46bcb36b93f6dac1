// Project covers: a gradient square with a glyph. The default cover is derived
// from a seed text alone, so every device draws the same cover for the same
// project without anything being stored until the writer picks one.

export interface ProjectCover {
  kind: 'gradient';
  gradientFrom: string;
  gradientTo: string;
  angle: number;
  glyph: string;
}

export const COVER_GLYPHS = ['🎵', '🎸', '🎤', '🎧', '🎹', '🥁', '🎼', '💿', '📀', '📕', '📖', '✍️', '🌙', '⭐', '🔥', '🌊', '🪕', '🎚️'] as const;

export const COVER_PALETTES: readonly { from: string; to: string; angle: number }[] = [
  { from: '#9d4edd', to: '#5a189a', angle: 135 },
  { from: '#3a86ff', to: '#0353a4', angle: 120 },
  { from: '#1d9e75', to: '#0f6e56', angle: 150 },
  { from: '#f0997b', to: '#993c1d', angle: 135 },
  { from: '#d4537e', to: '#72243e', angle: 160 },
  { from: '#ef9f27', to: '#854f0b', angle: 135 },
  { from: '#97c459', to: '#3b6d11', angle: 140 },
  { from: '#5dcaa5', to: '#0f6e56', angle: 135 },
  { from: '#85b7eb', to: '#185fa5', angle: 125 },
  { from: '#ed93b1', to: '#993556', angle: 135 },
  { from: '#7f77dd', to: '#3c3489', angle: 150 },
  { from: '#888780', to: '#444441', angle: 135 },
];

/** 32-bit FNV-1a over UTF-16 code units, unsigned. */
export function fnv1a(text: string): number {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 0;
}

/** HSL (degrees, percent, percent) to "#rrggbb". */
export function hslToHex(h: number, s: number, l: number): string {
  const sat = s / 100;
  const light = l / 100;
  const c = (1 - Math.abs(2 * light - 1)) * sat;
  const hp = (((h % 360) + 360) % 360) / 60;
  const x = c * (1 - Math.abs((hp % 2) - 1));
  const [r, g, b] = hp < 1 ? [c, x, 0] : hp < 2 ? [x, c, 0] : hp < 3 ? [0, c, x] : hp < 4 ? [0, x, c] : hp < 5 ? [x, 0, c] : [c, 0, x];
  const m = light - c / 2;
  const hex = (v: number) => Math.round((v + m) * 255).toString(16).padStart(2, '0');
  return `#${hex(r)}${hex(g)}${hex(b)}`;
}

export function defaultCover(seed: string): ProjectCover {
  const h = fnv1a(seed);
  const hue1 = h % 360;
  const hue2 = (hue1 + 24 + ((h >>> 8) % 60)) % 360;
  return {
    kind: 'gradient',
    gradientFrom: hslToHex(hue1, 68, 52),
    gradientTo: hslToHex(hue2, 64, 38),
    angle: (h >>> 16) % 360,
    glyph: COVER_GLYPHS[h % COVER_GLYPHS.length]!,
  };
}

/** The palette a cover uses, by index, or -1 when its colours were not picked from the list. */
export function paletteIndex(cover: ProjectCover): number {
  return COVER_PALETTES.findIndex(
    (p) => p.from.toLowerCase() === cover.gradientFrom.toLowerCase() && p.to.toLowerCase() === cover.gradientTo.toLowerCase() && p.angle === cover.angle,
  );
}

export function randomCover(random: () => number = Math.random): ProjectCover {
  const p = COVER_PALETTES[Math.floor(random() * COVER_PALETTES.length)]!;
  return { kind: 'gradient', gradientFrom: p.from, gradientTo: p.to, angle: p.angle, glyph: COVER_GLYPHS[Math.floor(random() * COVER_GLYPHS.length)]! };
}

/** The cover to draw: the chosen one, or (for a project saved without one) the default of its id, which survives renames. */
export function coverOf(project: { id: string; cover: ProjectCover | null }): ProjectCover {
  return project.cover ?? defaultCover(project.id);
}
