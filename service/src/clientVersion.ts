// "desktop/{version} ({platform}; {channel})", as the desktop client sends it.
const HEADER_RE = /^desktop\/(\d{1,4})\.(\d{1,4})\.(\d{1,4})(?:-([a-z0-9.]{1,24}))? \(([a-z0-9_-]{1,32}); ([a-z0-9_-]{1,16})\)$/;

export interface ClientIdentity {
  version: string;
  parts: [number, number, number];
  prerelease: string | null;
  platform: string;
  channel: string;
}

export function parseClientHeader(value: string | undefined): ClientIdentity | null {
  if (!value) return null;
  const m = HEADER_RE.exec(value);
  if (!m) return null;
  const parts: [number, number, number] = [Number(m[1]), Number(m[2]), Number(m[3])];
  return { version: value.slice(8).split(" ")[0]!, parts, prerelease: m[4] ?? null, platform: m[5]!, channel: m[6]! };
}

function parseVersion(v: string): { parts: number[]; prerelease: string | null } {
  const [core, pre] = v.split("-", 2) as [string, string | undefined];
  return { parts: core.split(".").map(Number), prerelease: pre ?? null };
}

/** Semantic-version order: a pre-release sorts before its release. */
export function compareVersions(a: string, b: string): number {
  const x = parseVersion(a);
  const y = parseVersion(b);
  for (let i = 0; i < 3; i++) {
    const d = (x.parts[i] ?? 0) - (y.parts[i] ?? 0);
    if (d !== 0) return Math.sign(d);
  }
  if (x.prerelease === y.prerelease) return 0;
  if (x.prerelease === null) return 1;
  if (y.prerelease === null) return -1;
  const xs = x.prerelease.split(".");
  const ys = y.prerelease.split(".");
  for (let i = 0; i < Math.max(xs.length, ys.length); i++) {
    const p = xs[i];
    const q = ys[i];
    if (p === undefined) return -1;
    if (q === undefined) return 1;
    const pn = /^\d+$/.test(p);
    const qn = /^\d+$/.test(q);
    if (pn && qn) {
      const d = Number(p) - Number(q);
      if (d !== 0) return Math.sign(d);
    } else if (pn !== qn) {
      return pn ? -1 : 1;
    } else if (p !== q) {
      return p < q ? -1 : 1;
    }
  }
  return 0;
}
