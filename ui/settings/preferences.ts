// The preferences record: defaults, the schemas of its fields, and the
// normalisation every stored, imported or downloaded copy goes through.
import { z } from 'zod';
import { FIELDS, SECTION_NAMES, type FieldKind, type Preferences, type SectionName } from './fields';

export type { Preferences, SectionName } from './fields';
export { SECTION_NAMES } from './fields';

export const CURRENT_SCHEMA_VERSION = 15;

const DEFAULTS: Preferences = (() => {
  const record: Record<string, unknown> = { schemaVersion: CURRENT_SCHEMA_VERSION };
  for (const section of SECTION_NAMES) {
    const fields = FIELDS[section] as Record<string, { def: unknown }>;
    record[section] = Object.fromEntries(Object.entries(fields).map(([k, f]) => [k, f.def]));
  }
  return deepFreeze(record) as Preferences;
})();

function deepFreeze<T>(value: T): T {
  if (typeof value === 'object' && value !== null) {
    for (const v of Object.values(value)) deepFreeze(v);
    Object.freeze(value);
  }
  return value;
}

/** A deep copy of the default record: callers may change it freely. */
export function freshDefaults(): Preferences {
  return structuredClone(DEFAULTS) as Preferences;
}

export function freshSection<S extends SectionName>(section: S): Preferences[S] {
  return structuredClone(DEFAULTS[section]) as Preferences[S];
}

const plainObject = z.custom<Record<string, unknown>>((v) => {
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return false;
  const proto: unknown = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
});

export function isPlainObject(v: unknown): v is Record<string, unknown> {
  return plainObject.safeParse(v).success;
}

const storedVersion = z.number().int().min(1);

type Migration = { to: number; run: (record: Record<string, unknown>) => void };

// Ordered by target version; each runs when the stored copy is older than its target.
const MIGRATIONS: Migration[] = [
  { to: 9, run: (r) => void delete r.shortcuts },
  { to: 10, run: () => {} },
  { to: 11, run: () => {} },
  { to: 12, run: () => {} },
  {
    to: 13,
    run: (r) => {
      const rhyme = r.rhyme;
      if (isPlainObject(rhyme) && rhyme.displayMode === 'confidence') rhyme.displayMode = 'flat';
    },
  },
  { to: 14, run: () => {} },
  {
    // The service owns conflict policy now; stored choices fall back to its default.
    to: 15,
    run: (r) => {
      const sync = r.sync;
      if (isPlainObject(sync)) delete sync.conflictResolution;
    },
  },
];

/**
 * Any value in, a complete record out. Unknown sections and fields are dropped
 * and missing ones take their defaults; values are not type- or range-checked,
 * since a newer client may legitimately widen them.
 */
export function normalizePreferences(input: unknown): Preferences {
  if (!isPlainObject(input)) return freshDefaults();
  const record = structuredClone(input) as Record<string, unknown>;
  const parsedVersion = storedVersion.safeParse(record.schemaVersion);
  const version = parsedVersion.success ? parsedVersion.data : 1;
  for (const m of MIGRATIONS) if (m.to > version) m.run(record);
  const result = freshDefaults() as unknown as Record<string, Record<string, unknown>> & { schemaVersion: number };
  for (const section of SECTION_NAMES) {
    const stored = record[section];
    if (!isPlainObject(stored)) continue;
    const target = result[section]!;
    for (const field of Object.keys(target)) {
      if (Object.prototype.hasOwnProperty.call(stored, field)) target[field] = stored[field];
    }
  }
  result.schemaVersion = Math.max(CURRENT_SCHEMA_VERSION, version);
  return result as unknown as Preferences;
}

function fieldSchema(kind: FieldKind): z.ZodType {
  switch (kind.t) {
    case 'bool':
      return z.boolean();
    case 'int':
      return z.number().int().min(kind.min).max(kind.max);
    case 'number':
      return z.number().min(kind.min).max(kind.max);
    case 'enum':
      return z.union(kind.values.map((v) => z.literal(v)) as unknown as [z.ZodLiteral, z.ZodLiteral]);
    case 'string':
      return z.string().min(kind.min).max(kind.max);
    case 'hex':
      return z.string().regex(/^#[0-9A-Fa-f]{6}$/, 'Must be a hex color (#RRGGBB)');
    case 'clock':
      return z.string().regex(/^\d{2}:\d{2}$/, "Must be 'HH:MM'");
    case 'object':
      return z.record(z.string(), z.number());
    case 'array':
      return z.array(z.unknown());
  }
}

/**
 * The record as the service accepts it, field by field. Loading and importing
 * never apply it (see normalizePreferences); the settings dialog validates
 * what the user types with it.
 */
export const preferencesSchema = z.object({
  schemaVersion: z.number().int().min(1),
  ...Object.fromEntries(
    SECTION_NAMES.map((section) => [
      section,
      z.object(
        Object.fromEntries(
          Object.entries(FIELDS[section] as Record<string, { kind: FieldKind }>).map(([k, f]) => [k, fieldSchema(f.kind)]),
        ),
      ),
    ]),
  ),
});

export function fieldValueSchema(section: SectionName, field: string): z.ZodType | undefined {
  const spec = (FIELDS[section] as Record<string, { kind: FieldKind }>)[field];
  return spec ? fieldSchema(spec.kind) : undefined;
}

/** Sync bookkeeping kept beside each account's preferences. */
export const preferencesMetaSchema = z.object({
  lastSyncedAt: z.string().nullable().catch(null),
  dirtySections: z.array(z.enum(SECTION_NAMES as [SectionName, ...SectionName[]])).catch([]),
  localUpdatedAt: z.string().nullable().catch(null),
});

export type PreferencesMeta = z.infer<typeof preferencesMetaSchema>;

export function freshMeta(): PreferencesMeta {
  return { lastSyncedAt: null, dirtySections: [], localUpdatedAt: null };
}

export function parseMeta(text: string | null): PreferencesMeta {
  if (text === null) return freshMeta();
  try {
    const parsed = preferencesMetaSchema.safeParse(JSON.parse(text));
    return parsed.success ? parsed.data : freshMeta();
  } catch {
    return freshMeta();
  }
}
