// Renders an article body's blocks and spans. Consecutive list items become
// one list, so a screen reader announces them as one.
import type { ReactNode } from 'react';
import { parseBody, parseSpans, type Block } from './markup';

export interface LinkHandlers {
  /** "help:{article}" or "help:{article}#{anchor}": another article of the centre. */
  onArticle: (articleId: string, anchor?: string) => void;
  /** A web or mail address: outside the app. */
  onExternal: (url: string) => void;
}

const EXTERNAL = /^(https?:|mailto:)/i;

function Spans({ text, links }: { text: string; links: LinkHandlers }) {
  return (
    <>
      {parseSpans(text).map((s, i) => {
        switch (s.type) {
          case 'text':
            return s.text;
          case 'bold':
            return <strong key={i}>{s.text}</strong>;
          case 'italic':
            return <em key={i}>{s.text}</em>;
          case 'code':
            return <code key={i}>{s.text}</code>;
          case 'link': {
            const target = s.target;
            if (target.startsWith('help:')) {
              const [id, anchor] = target.slice(5).split('#');
              return (
                <a key={i} href={`#${anchor ?? ''}`} className="help-link" onClick={(e) => (e.preventDefault(), links.onArticle(id!, anchor))}>
                  {s.text}
                </a>
              );
            }
            if (EXTERNAL.test(target)) {
              return (
                <a key={i} href={target} className="help-link" onClick={(e) => (e.preventDefault(), links.onExternal(target))}>
                  {s.text}
                </a>
              );
            }
            if (target.startsWith('#')) {
              return (
                <a key={i} href={target} className="help-link" onClick={(e) => (e.preventDefault(), document.getElementById(target.slice(1))?.scrollIntoView({ block: 'start' }))}>
                  {s.text}
                </a>
              );
            }
            // Any other scheme is not something an article may send the reader to.
            return s.text;
          }
        }
      })}
    </>
  );
}

export function ArticleBody({ body, links }: { body: string; links: LinkHandlers }) {
  const out: ReactNode[] = [];
  const blocks = parseBody(body);
  for (let i = 0; i < blocks.length; i++) {
    const b = blocks[i]!;
    if (b.type === 'bullet' || b.type === 'ordered') {
      const items: Extract<Block, { type: 'bullet' | 'ordered' }>[] = [];
      while (i < blocks.length && blocks[i]!.type === b.type) items.push(blocks[i++] as (typeof items)[number]);
      i--;
      const lis = items.map((it, j) => (
        <li key={j} value={it.type === 'ordered' ? it.number : undefined}>
          <Spans text={it.text} links={links} />
        </li>
      ));
      out.push(b.type === 'bullet' ? <ul key={i}>{lis}</ul> : <ol key={i}>{lis}</ol>);
      continue;
    }
    switch (b.type) {
      case 'blank':
        break;
      case 'rule':
        out.push(<hr key={i} />);
        break;
      case 'image':
        out.push(<img key={i} src={b.src} alt={b.alt} className="help-image" />);
        break;
      case 'heading': {
        const H = (['h3', 'h4', 'h5'] as const)[b.level - 1]!;
        out.push(
          <H key={i} id={b.id}>
            <Spans text={b.text} links={links} />
          </H>,
        );
        break;
      }
      case 'paragraph':
        out.push(
          <p key={i}>
            <Spans text={b.text} links={links} />
          </p>,
        );
        break;
    }
  }
  return <div className="help-article-body">{out}</div>;
}
