// The small markup of feedback and chat replies, read line by line. Rendering
// builds elements from these blocks, never HTML from the model's text.

export type Inline = { kind: 'text' | 'bold' | 'italic' | 'code'; text: string };
export type Block =
  | { kind: 'gap' }
  | { kind: 'rule' }
  | { kind: 'heading'; level: 1 | 2 | 3; inline: Inline[] }
  | { kind: 'bullet'; inline: Inline[] }
  | { kind: 'numbered'; n: string; inline: Inline[] }
  | { kind: 'paragraph'; inline: Inline[] };

const TOKEN = /\*\*([^*]+?)\*\*|\*([^*\s](?:[^*]*?[^*\s])?)\*|`([^`]+)`/g;

export function parseInline(text: string): Inline[] {
  const out: Inline[] = [];
  let at = 0;
  for (const m of text.matchAll(TOKEN)) {
    if (m.index! > at) out.push({ kind: 'text', text: text.slice(at, m.index) });
    if (m[1] !== undefined) out.push({ kind: 'bold', text: m[1] });
    else if (m[2] !== undefined) out.push({ kind: 'italic', text: m[2] });
    else out.push({ kind: 'code', text: m[3]! });
    at = m.index! + m[0].length;
  }
  if (at < text.length) out.push({ kind: 'text', text: text.slice(at) });
  return out;
}

export function parseMarkup(text: string): Block[] {
  return text.split(/\r?\n/).map((raw): Block => {
    const line = raw.trim();
    if (!line) return { kind: 'gap' };
    if (/^(?:-{3,}|\*{3,}|_{3,})$/.test(line)) return { kind: 'rule' };
    const h = /^(#{1,3}) (.*)$/.exec(line);
    if (h) return { kind: 'heading', level: h[1]!.length as 1 | 2 | 3, inline: parseInline(h[2]!) };
    const b = /^[-*+] (.*)$/.exec(line);
    if (b) return { kind: 'bullet', inline: parseInline(b[1]!) };
    const n = /^(\d+)\. (.*)$/.exec(line);
    if (n) return { kind: 'numbered', n: n[1]!, inline: parseInline(n[2]!) };
    return { kind: 'paragraph', inline: parseInline(line) };
  });
}
