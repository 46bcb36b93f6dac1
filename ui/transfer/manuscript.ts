// The manuscript: a project's lyrics as Markdown for reading and printing.
// Never read back, so it carries no recordings and no machine fields.
import { orderMembers, type MemberSource } from './bundle';

export interface ManuscriptProject {
  name: string;
  type: string;
  description: string | null;
}

export interface ManuscriptOptions {
  includeMetadata: boolean;
  /** The project type's label, e.g. "Album". */
  typeLabel: string;
  /** Words and lines as the editor counts them, so the totals match what the writer sees. */
  count: (lyrics: string) => { words: number; lines: number };
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

function heading(type: string, n: number, title: string): string {
  const t = title === '' ? 'Untitled' : title;
  switch (type) {
    case 'book':
      return `## Chapter ${n}: ${t}`;
    case 'album':
    case 'ep':
    case 'mixtape':
      return `## Track ${n}: ${t}`;
    case 'setlist':
      return `## ${n}. ${t}`;
    default:
      return `## ${t}`;
  }
}

export function renderManuscript(project: ManuscriptProject, members: MemberSource[], options: ManuscriptOptions): string {
  const ordered = orderMembers(members);
  const blocks: string[] = [`# ${project.name}`];
  const front = [`*${options.typeLabel}*`];
  if (project.description) front.push(project.description);
  front.push(plural(ordered.length, 'item', 'items'));
  blocks.push(front.join(' · '));
  let words = 0;
  let lines = 0;
  ordered.forEach((m, i) => {
    blocks.push(heading(project.type, i + 1, m.song.title));
    if (options.includeMetadata) {
      const meta: string[] = [];
      if (m.song.key) meta.push(`Key: ${m.song.key}`);
      if (m.song.bpm !== undefined && m.song.bpm !== null) meta.push(`${m.song.bpm} BPM`);
      if (m.song.genre) meta.push(m.song.genre);
      if (meta.length > 0) blocks.push(`*${meta.join(' · ')}*`);
    }
    const lyrics = m.pinned ? m.pinned.lyrics : m.song.lyrics;
    if (lyrics !== '') blocks.push(lyrics);
    const c = options.count(lyrics);
    words += c.words;
    lines += c.lines;
  });
  blocks.push('---');
  blocks.push(`*${plural(ordered.length, 'item', 'items')} · ${plural(words, 'word', 'words')} · ${plural(lines, 'line', 'lines')}*`);
  return `${blocks.join('\n\n')}\n`;
}
