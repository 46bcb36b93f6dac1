const FORBIDDEN = new Set(["__proto__", "constructor", "prototype"]);

const segments = (p: string) => p.split(/(?<!\\)\./).map((s) => s.replace(/\\(.)/g, "$1"));

function metaHasForbiddenPath(meta: unknown): boolean {
  if (typeof meta === "string") return segments(meta).some((s) => FORBIDDEN.has(s));
  if (Array.isArray(meta)) return meta.some(metaHasForbiddenPath);
  if (meta && typeof meta === "object") {
    return Object.entries(meta).some(([k, v]) => segments(k).some((s) => FORBIDDEN.has(s)) || metaHasForbiddenPath(v));
  }
  return false;
}

/**
 * True when the request's envelope names a key that could reach an object's prototype,
 * either as a JSON member or as a path in an envelope's meta. The envelope decoder would
 * silently drop such members, so they are caught here, on the raw text.
 */
export function envelopeHasForbiddenKey(text: string): boolean {
  let found = false;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text, (key, value) => {
      if (FORBIDDEN.has(key)) found = true;
      return value;
    });
  } catch {
    return false; // not JSON: the RPC layer answers that itself
  }
  if (found) return true;
  if (parsed && typeof parsed === "object") {
    const ops = Array.isArray(parsed) ? parsed : Object.values(parsed);
    for (const op of ops) {
      if (op && typeof op === "object" && "meta" in op && metaHasForbiddenPath((op as { meta: unknown }).meta)) return true;
    }
  }
  return false;
}
