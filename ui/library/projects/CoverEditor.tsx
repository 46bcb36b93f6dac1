// Choosing a project's cover: a palette, a glyph (or any emoji typed in),
// a shuffle, and a reset to the default the seed gives.
import { useId } from 'react';
import { CoverArt } from './CoverArt';
import { COVER_GLYPHS, COVER_PALETTES, defaultCover, paletteIndex, randomCover, type ProjectCover } from './cover';

export const GLYPH_MAX = 16;

export function CoverEditor({ cover, seed, onChange, onDone }: { cover: ProjectCover; seed: string; onChange: (c: ProjectCover) => void; onDone: () => void }) {
  const chosenPalette = paletteIndex(cover);
  const emojiId = useId();
  return (
    <div className="cover-editor" data-testid="project.cover-editor">
      <CoverArt cover={cover} size={88} title="Cover preview" />
      <fieldset>
        <legend>Palette</legend>
        <div className="cover-swatches">
          {COVER_PALETTES.map((p, i) => (
            <button
              key={i}
              type="button"
              className="cover-swatch"
              aria-label={`Palette ${i + 1}`}
              aria-pressed={chosenPalette === i}
              style={{ background: `linear-gradient(${p.angle}deg, ${p.from}, ${p.to})` }}
              onClick={() => onChange({ ...cover, gradientFrom: p.from, gradientTo: p.to, angle: p.angle })}
            />
          ))}
        </div>
      </fieldset>
      <fieldset>
        <legend>Glyph</legend>
        <div className="cover-glyphs">
          {COVER_GLYPHS.map((g) => (
            <button key={g} type="button" className="cover-glyph" aria-pressed={cover.glyph === g} onClick={() => onChange({ ...cover, glyph: g })}>
              {g}
            </button>
          ))}
        </div>
      </fieldset>
      <label htmlFor={emojiId}>Or type any emoji</label>
      <input
        id={emojiId}
        className="text-field"
        maxLength={GLYPH_MAX}
        onChange={(e) => {
          const glyph = e.target.value.trim();
          if (glyph) onChange({ ...cover, glyph });
        }}
      />
      <div className="modal-actions">
        <button type="button" className="button" onClick={() => onChange(randomCover())}>
          Shuffle
        </button>
        <button type="button" className="button" onClick={() => onChange(defaultCover(seed))}>
          Reset
        </button>
        <button type="button" className="button primary" onClick={onDone}>
          Done
        </button>
      </div>
    </div>
  );
}
