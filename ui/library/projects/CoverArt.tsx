// A project cover drawn at any size: the gradient square and its glyph.
import type { ProjectCover } from './cover';

export function CoverArt({ cover, size, title }: { cover: ProjectCover; size: number; title?: string }) {
  return (
    <span
      className="cover-art"
      role={title ? 'img' : undefined}
      aria-label={title}
      aria-hidden={title ? undefined : true}
      title={title}
      style={{
        width: size,
        height: size,
        borderRadius: size * 0.18,
        fontSize: size * 0.5,
        background: `linear-gradient(${cover.angle}deg, ${cover.gradientFrom}, ${cover.gradientTo})`,
      }}
    >
      {cover.glyph}
    </span>
  );
}
