// The help articles' body markup: one block per line, a few inline spans.
// Deliberately smaller than any general markup language, so that what an
// article's author writes is exactly what the reader sees.

export type Block =
  | { type: 'blank' }
  | { type: 'rule' }
  | { type: 'image'; alt: string; src: string }
  | { type: 'heading'; level: 1 | 2 | 3; text: string; id: string }
  | { type: 'bullet'; text: string }
  | { type: 'ordered'; number: number; text: string }
  | { type: 'paragraph'; text: string };

export type Span =
  | { type: 'text' | 'bold' | 'italic' | 'code'; text: string }
  | { type: 'link'; text: string; target: string };

/** "What's new?" → "what-s-new": the id a heading is reached by. */
export function anchorId(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
}

const RULE = /^(?:-{3,}|\*{3,}|_{3,})$/;
const IMAGE = /^!\[([^\]]*)\]\(([^)]*)\)$/;
const HEADING = /^(#{1,3}) (.+)$/;
const BULLET = /^[-*+] (.*)$/;
const ORDERED = /^(\d+)\. (.*)$/;

export function parseBody(body: string): Block[] {
  const blocks: Block[] = [];
  // The paragraph or list item that a following plain line may continue.
  let open: Extract<Block, { type: 'paragraph' | 'bullet' | 'ordered' }> | null = null;
  for (const raw of body.split(/\r?\n/)) {
    const line = raw.trim();
    let m: RegExpExecArray | null;
    if (line === '') {
      blocks.push({ type: 'blank' });
      open = null;
    } else if (RULE.test(line)) {
      blocks.push({ type: 'rule' });
      open = null;
    } else if ((m = IMAGE.exec(line))) {
      blocks.push({ type: 'image', alt: m[1]!, src: m[2]! });
      open = null;
    } else if ((m = HEADING.exec(line))) {
      const text = m[2]!.trim();
      blocks.push({ type: 'heading', level: m[1]!.length as 1 | 2 | 3, text, id: anchorId(text) });
      open = null;
    } else if ((m = BULLET.exec(line))) {
      open = { type: 'bullet', text: m[1]!.trim() };
      blocks.push(open);
    } else if ((m = ORDERED.exec(line))) {
      open = { type: 'ordered', number: Number(m[1]), text: m[2]!.trim() };
      blocks.push(open);
    } else if (open && (open.type === 'paragraph' || /^\s/.test(raw))) {
      open.text = open.text === '' ? line : `${open.text} ${line}`;
    } else {
      open = { type: 'paragraph', text: line };
      blocks.push(open);
    }
  }
  return blocks;
}

// Code first: inside backquotes nothing else is a span. A bold span needs at
// least one character between its markers, as do italic and code.
const SPANS = /`([^`]+)`|\*\*(.+?)\*\*|\*([^*]+)\*|\[([^\]]+)\]\(([^)\s]+)\)/g;

export function parseSpans(text: string): Span[] {
  const spans: Span[] = [];
  let at = 0;
  const plain = (s: string) => {
    if (s === '') return;
    const last = spans[spans.length - 1];
    if (last?.type === 'text') last.text += s;
    else spans.push({ type: 'text', text: s });
  };
  for (const m of text.matchAll(SPANS)) {
    plain(text.slice(at, m.index));
    if (m[1] !== undefined) spans.push({ type: 'code', text: m[1] });
    else if (m[2] !== undefined) spans.push({ type: 'bold', text: m[2] });
    else if (m[3] !== undefined) spans.push({ type: 'italic', text: m[3] });
    else spans.push({ type: 'link', text: m[4]!, target: m[5]! });
    at = m.index + m[0].length;
  }
  plain(text.slice(at));
  return spans;
}

/** The text of every heading, for search. */
export function headingTexts(body: string): string[] {
  return parseBody(body).flatMap((b) => (b.type === 'heading' ? [b.text] : []));
}
