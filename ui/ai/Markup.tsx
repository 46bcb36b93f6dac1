import type { ReactNode } from 'react';
import { parseMarkup, type Inline } from './markup';

function inline(parts: Inline[]): ReactNode[] {
  return parts.map((p, i) =>
    p.kind === 'bold' ? <strong key={i}>{p.text}</strong> : p.kind === 'italic' ? <em key={i}>{p.text}</em> : p.kind === 'code' ? <code key={i}>{p.text}</code> : p.text,
  );
}

/** Feedback and chat replies: elements built from the parsed lines, never HTML from the answer. */
export function Markup({ text }: { text: string }) {
  return (
    <>
      {parseMarkup(text).map((b, i) => {
        switch (b.kind) {
          case 'gap':
            return <div key={i} className="md-gap" />;
          case 'rule':
            return <hr key={i} />;
          case 'heading':
            return b.level === 1 ? <h4 key={i} className="md-h1">{inline(b.inline)}</h4> : b.level === 2 ? <h5 key={i} className="md-h2">{inline(b.inline)}</h5> : <h6 key={i} className="md-h3">{inline(b.inline)}</h6>;
          case 'bullet':
            return (
              <p key={i} className="md-item">
                <span className="md-mark" aria-hidden="true">•</span>
                <span>{inline(b.inline)}</span>
              </p>
            );
          case 'numbered':
            return (
              <p key={i} className="md-item">
                <span className="md-mark">{b.n}.</span>
                <span>{inline(b.inline)}</span>
              </p>
            );
          default:
            return <p key={i}>{inline(b.inline)}</p>;
        }
      })}
    </>
  );
}
