// Install-time tables of the word engine: one file of lines "section \t key \t value", sorted by
// their bytes up to the value, read whole into one buffer and searched in place. Nothing is
// parsed when the file opens beyond finding where its lines start, so a start costs a read, and
// the memory is the file's own size instead of the objects a parse would make.
import fs from "node:fs";

/** Separates the items of a value. */
export const ITEM = "\x1f";
/** Separates the fields of an item. */
export const FIELD = "\x1e";

export interface TableLine { section: string; key: string; value: string }

const keyBytes = (section: string, key: string) => Buffer.from(`${section}\t${key}\t`, "latin1");

// The file is in Latin-1, as WordNet is; a key with another character, or with a separator,
// would lose its high byte or split its line, and cannot be in the file.
const badKey = /[^\x20-\xff]/;

/**
 * Writes the lines sorted, with a header naming what they were made from and how long the file
 * is (so a file cut at a line's end is still told from a whole one); written beside the target
 * and moved into place.
 */
export function writeTable(file: string, magic: string, fingerprint: string, lines: TableLine[]): { lines: number; bytes: number } {
  const keyed = lines.map((l) => {
    if (badKey.test(l.key) || /[\t\n]/.test(l.section) || /[\t\n]/.test(l.value)) throw new Error(`a table line cannot hold ${JSON.stringify(l.section + " " + l.key)}`);
    return { key: keyBytes(l.section, l.key), text: `${l.section}\t${l.key}\t${l.value}\n` };
  });
  keyed.sort((a, b) => Buffer.compare(a.key, b.key));
  for (let i = 1; i < keyed.length; i++) {
    if (keyed[i - 1]!.key.equals(keyed[i]!.key)) throw new Error(`a table key is written twice: ${JSON.stringify(keyed[i]!.key.toString("latin1"))}`);
  }
  const body = keyed.map((k) => k.text).join("");
  const bodyBytes = Buffer.byteLength(body, "latin1");
  const headerFor = (total: number) => `${magic}\t${fingerprint}\t${total}\n`;
  // The header holds the total length, which includes the header's own digits.
  let total = bodyBytes + Buffer.byteLength(headerFor(0), "latin1");
  while (Buffer.byteLength(headerFor(total), "latin1") + bodyBytes !== total) total = Buffer.byteLength(headerFor(total), "latin1") + bodyBytes;
  const part = `${file}.part`;
  fs.writeFileSync(part, headerFor(total) + body, "latin1");
  fs.renameSync(part, file);
  return { lines: keyed.length, bytes: total };
}

export interface Table {
  /** The value of the line with this key, or null. */
  find(section: string, key: string): string | null;
  /** Key and value of every line of the section whose key starts with `prefix`, in key order. */
  startingWith(section: string, prefix: string): Iterable<[string, string]>;
}

/** The file's lines, searched in place; null when there is no file, it is cut off or it was made from something else. */
export function openTable(file: string, magic: string, fingerprint: string): Table | null {
  let buf: Buffer;
  try {
    buf = fs.readFileSync(file);
  } catch {
    return null;
  }
  const headerEnd = buf.indexOf(0x0a);
  if (headerEnd < 0 || buf.toString("latin1", 0, headerEnd) !== `${magic}\t${fingerprint}\t${buf.length}`) return null;
  let count = 0;
  for (let i = buf.indexOf(0x0a, headerEnd + 1); i >= 0; i = buf.indexOf(0x0a, i + 1)) count++;
  // starts[k] is where line k begins; starts[count] is the end of the file.
  const starts = new Uint32Array(count + 1);
  starts[0] = headerEnd + 1;
  for (let i = buf.indexOf(0x0a, headerEnd + 1), k = 1; i >= 0; i = buf.indexOf(0x0a, i + 1)) starts[k++] = i + 1;

  // Keys are compared in JavaScript against a reused scratch array: a search compares some
  // twenty lines, and the native comparison's call and checks cost more than the bytes.
  let scratch = new Uint8Array(256);
  /** The key's bytes in `scratch`, and how many there are. */
  const encode = (text: string): number => {
    if (text.length > scratch.length) scratch = new Uint8Array(text.length * 2);
    for (let i = 0; i < text.length; i++) scratch[i] = text.charCodeAt(i);
    return text.length;
  };
  /** Negative when line `line`'s first `n` bytes sort before the key's, zero when they are the same. */
  const compareLine = (line: number, n: number): number => {
    const s = starts[line]!;
    const m = Math.min(n, starts[line + 1]! - s);
    for (let i = 0; i < m; i++) {
      const d = buf[s + i]! - scratch[i]!;
      if (d !== 0) return d;
    }
    return m - n;
  };
  /** The first line whose first `n` bytes are not below the key's. */
  const lowerBound = (n: number): number => {
    let lo = 0, hi = count;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (compareLine(mid, n) < 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };

  return {
    find(section, key) {
      if (badKey.test(key)) return null;
      const n = encode(`${section}\t${key}\t`);
      const at = lowerBound(n);
      return at < count && compareLine(at, n) === 0 ? buf.toString("latin1", starts[at]! + n, starts[at + 1]! - 1) : null;
    },
    *startingWith(section, prefix) {
      if (badKey.test(prefix)) return;
      const head = section.length + 1;
      const first = lowerBound(encode(`${section}\t${prefix}`));
      for (let at = first; at < count; at++) {
        // The generator may be resumed after other searches used the scratch array.
        if (compareLine(at, encode(`${section}\t${prefix}`)) !== 0) break;
        const line = buf.toString("latin1", starts[at]! + head, starts[at + 1]! - 1);
        const tab = line.indexOf("\t");
        yield [line.slice(0, tab), line.slice(tab + 1)];
      }
    },
  };
}
