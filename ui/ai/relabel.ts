// Generated sections arrive numbered as if the song started with them; put into
// lyrics that already hold a [Verse 1], a generated [Verse 1] must become [Verse 2].

const KINDS = ['Verse', 'Chorus', 'Pre-Chorus', 'Bridge', 'Outro'] as const;

const BRACKETED = /^\s*\[([^\]\n]+)\]\s*$/;
const ANY_LABEL = /^\s*[[(]([^\])\n]+)[\])]\s*$/;

function kindOf(name: string): (typeof KINDS)[number] | null {
  const n = name.trim().toLowerCase();
  return KINDS.find((k) => n.startsWith(k.toLowerCase())) ?? null;
}

/** The label's number; a label without one counts as 1. */
function numberOf(name: string): number {
  const m = /(\d+)\s*$/.exec(name.trim());
  return m ? Number(m[1]) : 1;
}

/**
 * Renumbers the section labels of generated text so they follow the labels already in the
 * lyrics (and those renumbered before them); other lines, intro labels included, stay.
 */
export function relabelGenerated(lyrics: string, generated: string): string {
  const highest = new Map<string, number>();
  for (const line of lyrics.split('\n')) {
    const m = ANY_LABEL.exec(line);
    const kind = m ? kindOf(m[1]!) : null;
    if (kind) highest.set(kind, Math.max(highest.get(kind) ?? 0, numberOf(m![1]!)));
  }
  return generated
    .split('\n')
    .map((line) => {
      const m = BRACKETED.exec(line);
      const kind = m ? kindOf(m[1]!) : null;
      if (!kind) return line;
      const used = highest.get(kind);
      const next = used === undefined ? 1 : used + 1;
      highest.set(kind, next);
      return used === undefined ? `[${kind}]` : `[${kind} ${next}]`;
    })
    .join('\n');
}
