// Skins: named sets of appearance values. Ten are built in; writers save,
// duplicate, delete, export and import their own as ".skn" files. Every
// operation here is a pure step from one preferences record to the next, so
// the caller commits a whole change (appearance and the skin list) at once.
import type { Preferences, SkinRecord } from '../settings/fields';
import { freshSection } from '../settings/preferences';
import type { Appearance } from './palette';

export const DEFAULT_SKIN_ID = 'vibe-coding';
export const SKIN_SCHEMA_VERSION = 1;
export const SKIN_FILTER = { name: 'Songloft Zez Skin', extensions: ['skn'] };
const AUTHOR = 'Songloft Zez';
const MAX_SKIN_TEXT = 256 * 1024;
const MAX_VALUE_TEXT = 500;
const MAX_META_TEXT = 200;
const MAX_TAGS = 50;

export const SKIN_ERRORS = {
  tooLarge: 'This skin file is too large to import.',
  notJson: 'Not a valid skin file.',
  incomplete: 'This skin file is corrupted or incomplete.',
  newer: 'This skin requires a newer version of Songloft Zez.',
} as const;

type Differences = Partial<Appearance>;

function builtIn(id: string, name: string, description: string, tags: string[], date: string, values: Differences): SkinRecord {
  return {
    id,
    name,
    description,
    author: AUTHOR,
    tags,
    version: 1,
    schemaVersion: SKIN_SCHEMA_VERSION,
    builtIn: true,
    createdAt: date,
    updatedAt: date,
    values: { ...freshSection('appearance'), ...values },
  };
}

const APRIL = '2026-04-07T00:00:00.000Z';
const JULY = '2026-07-12T00:00:00.000Z';
const gradient = (start: string, end: string) => ({ gradientStartColor: start, gradientEndColor: end });

export const BUILT_IN_SKINS: readonly SkinRecord[] = Object.freeze([
  builtIn('vibe-coding', 'Vibe Coding', 'Deep purple creative workspace — the original Songloft Zez look', ['dark', 'vibrant', 'creative'], APRIL, {}),
  builtIn('modern', 'Modern', 'Clean slate grays with indigo accents — polished and professional', ['dark', 'clean', 'professional'], APRIL, {
    accentColor: '#5D60EA',
    backgroundColor: '#111827',
    ...gradient('#111827', '#1F2937'),
    editorFontSize: 15,
    shadowIntensity: 'medium',
  }),
  builtIn('hip-cool', 'Hip/Cool', 'True black with hot pink — bold, expressive, high contrast', ['dark', 'bold', 'expressive'], APRIL, {
    accentColor: '#F472B6',
    backgroundColor: '#0D0D0D',
    ...gradient('#0D0D0D', '#1A0A2E'),
    letterSpacing: 20,
    borderRadiusStyle: 'pill',
    glassEffects: false,
  }),
  builtIn('formal', 'Formal', 'Warm cream with antique gold — like writing on fine stationery', ['light', 'elegant', 'serif'], APRIL, {
    theme: 'light',
    accentColor: '#7C6A4F',
    backgroundColor: '#FAF9F6',
    ...gradient('#FAF9F6', '#F0EDE6'),
    editorFontFamily: 'serif',
    editorFontSize: 17,
    lineHeight: 1.8,
    borderRadiusStyle: 'sharp',
    shadowIntensity: 'none',
    glassEffects: false,
  }),
  builtIn('retro-terminal', 'Retro Terminal', 'Phosphor green on black — CRT nostalgia with monospace typography', ['dark', 'retro', 'monospace'], APRIL, {
    accentColor: '#00FF41',
    backgroundColor: '#0A0A0A',
    ...gradient('#0A0A0A', '#0A1A0A'),
    editorFontFamily: 'mono',
    editorFontSize: 15,
    lineHeight: 1.5,
    letterSpacing: 10,
    borderRadiusStyle: 'sharp',
    shadowIntensity: 'none',
    glassEffects: false,
    scrollbarThickness: 6,
  }),
  builtIn('midnight-tide', 'Midnight Tide', 'Deep ocean blue with sea-glass teal — calm, late-night focus', ['dark', 'calm', 'focus'], JULY, {
    accentColor: '#2DD4BF',
    backgroundColor: '#08131E',
    ...gradient('#08131E', '#0E2436'),
  }),
  builtIn('golden-hour', 'Golden Hour', 'Warm ember brown with amber glow — a cozy analog studio', ['dark', 'warm', 'cozy'], JULY, {
    accentColor: '#F5A524',
    backgroundColor: '#1A1108',
    ...gradient('#1A1108', '#2A1C10'),
    editorFontFamily: 'humanist',
    shadowIntensity: 'medium',
  }),
  builtIn('synthwave', 'Synthwave', 'Indigo-to-violet dusk with electric cyan — retrowave nights', ['dark', 'neon', 'retro'], JULY, {
    accentColor: '#00E5FF',
    backgroundVariant: 'gradient',
    backgroundColor: '#170B36',
    ...gradient('#150936', '#4A1259'),
    gradientAngle: 160,
    borderRadiusStyle: 'pill',
    letterSpacing: 10,
  }),
  builtIn('crimson-noir', 'Crimson Noir', 'Near-black wine with rose red — moody and cinematic', ['dark', 'bold', 'cinematic'], JULY, {
    accentColor: '#F43F5E',
    backgroundColor: '#160B10',
    ...gradient('#160B10', '#2A1220'),
    borderRadiusStyle: 'sharp',
    shadowIntensity: 'strong',
    glassEffects: false,
  }),
  builtIn('daybreak', 'Daybreak', 'Cool paper white with royal blue — crisp modern light', ['light', 'clean', 'minimal'], JULY, {
    theme: 'light',
    accentColor: '#2563EB',
    backgroundColor: '#F7F9FC',
    ...gradient('#F7F9FC', '#E9EEF4'),
    editorFontFamily: 'humanist',
  }),
]);

export function allSkins(prefs: Preferences): SkinRecord[] {
  return [...BUILT_IN_SKINS, ...prefs.skins.customSkins];
}

export function findSkin(prefs: Preferences, id: string): SkinRecord | undefined {
  return allSkins(prefs).find((s) => s.id === id);
}

export function activeSkin(prefs: Preferences): SkinRecord {
  return findSkin(prefs, prefs.skins.activeSkinId) ?? BUILT_IN_SKINS[0]!;
}

/** Only appearance fields, and only values of the field's own type, reach the record. */
function appearanceValues(values: Record<string, unknown>): Partial<Appearance> {
  const defaults = freshSection('appearance') as Record<string, unknown>;
  const out: Record<string, unknown> = {};
  for (const [key, def] of Object.entries(defaults)) {
    if (!Object.hasOwn(values, key)) continue;
    const v = values[key];
    if (typeof v !== typeof def || !['string', 'number', 'boolean'].includes(typeof def)) continue;
    if (typeof v === 'number' && !Number.isFinite(v)) continue;
    out[key] = typeof v === 'string' ? v.slice(0, MAX_VALUE_TEXT) : v;
  }
  return out as Partial<Appearance>;
}

export function applySkin(prefs: Preferences, id: string): Preferences {
  const skin = findSkin(prefs, id);
  if (!skin) return prefs;
  return {
    ...prefs,
    appearance: { ...prefs.appearance, ...appearanceValues(skin.values) },
    skins: { ...prefs.skins, activeSkinId: skin.id },
  };
}

const newId = (): string => crypto.randomUUID();

export function saveSkin(prefs: Preferences, name: string, tags: string[] = [], now = new Date()): { prefs: Preferences; skin: SkinRecord } {
  const at = now.toISOString();
  const skin: SkinRecord = {
    id: newId(),
    name,
    description: '',
    author: '',
    tags: [...tags],
    version: 1,
    schemaVersion: SKIN_SCHEMA_VERSION,
    builtIn: false,
    createdAt: at,
    updatedAt: at,
    values: { ...prefs.appearance },
  };
  return { prefs: withCustomSkins(prefs, [...prefs.skins.customSkins, skin]), skin };
}

export function duplicateSkin(prefs: Preferences, id: string, name: string, now = new Date()): { prefs: Preferences; skin: SkinRecord } | null {
  const source = findSkin(prefs, id);
  if (!source) return null;
  const at = now.toISOString();
  const skin: SkinRecord = { ...structuredClone(source), id: newId(), name, builtIn: false, createdAt: at, updatedAt: at };
  return { prefs: withCustomSkins(prefs, [...prefs.skins.customSkins, skin]), skin };
}

export function deleteSkin(prefs: Preferences, id: string): Preferences {
  const remaining = prefs.skins.customSkins.filter((s) => s.id !== id);
  if (remaining.length === prefs.skins.customSkins.length) return prefs;
  const next = withCustomSkins(prefs, remaining);
  // Whatever was on screen came from the skin that is now gone: fall back to the original look.
  return prefs.skins.activeSkinId === id ? applySkin(next, DEFAULT_SKIN_ID) : next;
}

function withCustomSkins(prefs: Preferences, customSkins: SkinRecord[]): Preferences {
  return { ...prefs, skins: { ...prefs.skins, customSkins } };
}

export function skinFileText(skin: SkinRecord): string {
  return JSON.stringify(skin, null, 2);
}

export function skinFileName(name: string): string {
  const base = name
    .replace(/[/\\?%*:|"<>]/g, '_')
    .replace(/\s+/g, '_')
    .replace(/_+/g, '_')
    .replace(/^_+|_+$/g, '');
  return `${base || 'skin'}.skn`;
}

export type SkinImport = { ok: true; skin: SkinRecord } | { ok: false; error: string };

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const cut = (v: unknown, max: number): string => (typeof v === 'string' ? v.slice(0, max) : '');

export function parseSkinFile(text: string, now = new Date()): SkinImport {
  if (text.length > MAX_SKIN_TEXT) return { ok: false, error: SKIN_ERRORS.tooLarge };
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return { ok: false, error: SKIN_ERRORS.notJson };
  }
  if (!isObject(data) || typeof data.id !== 'string' || typeof data.name !== 'string' || typeof data.schemaVersion !== 'number' || !isObject(data.values)) {
    return { ok: false, error: SKIN_ERRORS.incomplete };
  }
  if (data.schemaVersion > SKIN_SCHEMA_VERSION) return { ok: false, error: SKIN_ERRORS.newer };
  const defaults = freshSection('appearance');
  // An older file may lack fields added since; they take today's defaults.
  const raw = data.schemaVersion < SKIN_SCHEMA_VERSION ? { ...defaults, ...data.values } : data.values;
  const values = { ...defaults, ...appearanceValues(raw) };
  const at = now.toISOString();
  const tags = Array.isArray(data.tags) ? data.tags.filter((t): t is string => typeof t === 'string').slice(0, MAX_TAGS).map((t) => t.slice(0, MAX_META_TEXT)) : [];
  return {
    ok: true,
    skin: {
      id: newId(),
      name: cut(data.name, MAX_META_TEXT) || 'Imported Skin',
      description: cut(data.description, MAX_META_TEXT),
      author: cut(data.author, MAX_META_TEXT),
      tags,
      version: typeof data.version === 'number' && Number.isFinite(data.version) ? data.version : 1,
      schemaVersion: SKIN_SCHEMA_VERSION,
      builtIn: false,
      createdAt: typeof data.createdAt === 'string' ? data.createdAt.slice(0, MAX_META_TEXT) : at,
      updatedAt: typeof data.updatedAt === 'string' ? data.updatedAt.slice(0, MAX_META_TEXT) : at,
      values,
    },
  };
}

export function importSkin(prefs: Preferences, text: string, now = new Date()): { prefs: Preferences; skin: SkinRecord } | { error: string } {
  const parsed = parseSkinFile(text, now);
  if (!parsed.ok) return { error: parsed.error };
  return { prefs: withCustomSkins(prefs, [...prefs.skins.customSkins, parsed.skin]), skin: parsed.skin };
}
