// Install-time tables of the word engine: one file of lines "section \t key \t value", sorted by
// their bytes up to the value, followed by where each line starts; read whole into one buffer
// and searched in place. Nothing is parsed when the file opens, so a start costs a read, and the
// memory is the file's own size instead of the objects a parse would make.
import fs from "node:fs";
import os from "node:os";

/** Separates the items of a value. */
export const ITEM = "\x1f";
/** Separates the fields of an item. */
export const FIELD = "\x1e";

export interface TableLine { section: string; key: string; value: string }

const keyBytes = (section: string, key: string) => Buffer.from(`${section}\t${key}\t`, "latin1");

// The file is in Latin-1, as WordNet is; a key with another character, or with a separator,
// would lose its high byte or split its line, and cannot be in the file.
const badKey = /[^\x20-\xff]/;

const pad = (n: number) => String(n).padStart(10, "0");
const headerOf = (magic: string, fingerprint: string, lines: number, textBytes: number) =>
  `${magic}\t${fingerprint}\t${os.endianness()}\t${pad(lines)}\t${pad(textBytes)}\n`;
const align4 = (n: number) => (n + 3) & ~3;

/**
 * Writes the lines sorted, then where each line starts (so that opening the file does not scan
 * it for line ends), under a header naming what they were made from and how many lines and
 * bytes follow (so that a file cut anywhere, even at a line's end, is told from a whole one).
 * Written beside the target and moved into place.
 */
export function writeTable(file: string, magic: string, fingerprint: string, lines: TableLine[]): { lines: number; bytes: number } {
  const keyed = lines.map((l) => {
    if (badKey.test(l.key) || /[\t\n]/.test(l.section) || /[\t\n]|[^\x00-\xff]/.test(l.value)) throw new Error(`a table line cannot hold ${JSON.stringify(l.section + " " + l.key)}`);
    return { key: keyBytes(l.section, l.key), text: `${l.section}\t${l.key}\t${l.value}\n` };
  });
  keyed.sort((a, b) => Buffer.compare(a.key, b.key));
  for (let i = 1; i < keyed.length; i++) {
    if (keyed[i - 1]!.key.equals(keyed[i]!.key)) throw new Error(`a table key is written twice: ${JSON.stringify(keyed[i]!.key.toString("latin1"))}`);
  }
  const body = keyed.map((k) => k.text).join("");
  const textBytes = Buffer.byteLength(body, "latin1");
  const header = headerOf(magic, fingerprint, keyed.length, textBytes);
  const textEnd = header.length + textBytes;
  const starts = new Uint32Array(keyed.length + 1);
  let at = header.length;
  keyed.forEach((k, i) => { starts[i] = at; at += k.text.length; });
  starts[keyed.length] = at;
  const out = Buffer.alloc(align4(textEnd) + starts.byteLength);
  out.write(header + body, 0, "latin1");
  Buffer.from(starts.buffer).copy(out, align4(textEnd));
  const part = `${file}.part`;
  fs.writeFileSync(part, out);
  fs.renameSync(part, file);
  return { lines: keyed.length, bytes: out.length };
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
  if (headerEnd < 0) return null;
  const head = buf.toString("latin1", 0, headerEnd + 1);
  const fields = /^(.*)\t(\d{10})\t(\d{10})\n$/.exec(head);
  if (!fields || head !== headerOf(magic, fingerprint, Number(fields[2]), Number(fields[3]))) return null;
  const count = Number(fields[2]);
  const textEnd = head.length + Number(fields[3]);
  const startsAt = align4(textEnd);
  if (buf.length !== startsAt + 4 * (count + 1)) return null;
  // starts[k] is where line k begins; starts[count] is where the lines end.
  const starts = (buf.byteOffset + startsAt) % 4 === 0
    ? new Uint32Array(buf.buffer, buf.byteOffset + startsAt, count + 1)
    : new Uint32Array(buf.buffer.slice(buf.byteOffset + startsAt, buf.byteOffset + buf.length));
  // A damaged table of starts would send searches astray: each line must end where the next begins.
  if (starts[0] !== head.length || starts[count] !== textEnd) return null;
  for (let k = 1; k <= count; k++) if (starts[k]! <= starts[k - 1]! || buf[starts[k]! - 1] !== 0x0a) return null;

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
