// The skin manager at the top of the Skins page: the built-in and custom
// skins, a detail of the selected one with a miniature of its palette, and
// new, import, apply, duplicate, export and delete.
import { useRef, useState } from 'react';
import { derivePalette, type Appearance } from '../appearance/palette';
import { activeSkin, applySkin, BUILT_IN_SKINS, DEFAULT_SKIN_ID, deleteSkin, duplicateSkin, findSkin, importSkin, saveSkin, SKIN_FILTER, skinFileName, skinFileText } from '../appearance/skins';
import { saveFile } from '../platform/files';
import { hostErrorText } from '../platform/host';
import { freshSection } from './preferences';
import type { Preferences, SkinRecord } from './fields';

const IMPORT_FAILED = 'Could not import skin file.';

export function SkinsManager({ preferences, replaceAll }: { preferences: Preferences; replaceAll: (p: Preferences) => void }) {
  const active = activeSkin(preferences);
  const [selectedId, setSelectedId] = useState(active.id);
  const [naming, setNaming] = useState(false);
  const [name, setName] = useState('');
  const [importError, setImportError] = useState<string | null>(null);
  const file = useRef<HTMLInputElement>(null);
  const selected = findSkin(preferences, selectedId) ?? active;
  const custom = preferences.skins.customSkins;

  const saveNew = () => {
    const trimmed = name.trim();
    setNaming(false);
    setName('');
    if (!trimmed) return;
    const { prefs, skin } = saveSkin(preferences, trimmed);
    replaceAll(prefs);
    setSelectedId(skin.id);
  };

  const onFile = async (f: File | undefined) => {
    if (!f) return;
    let text: string;
    try {
      text = await f.text();
    } catch {
      setImportError(IMPORT_FAILED);
      return;
    }
    const result = importSkin(preferences, text);
    if ('error' in result) {
      setImportError(result.error || IMPORT_FAILED);
      return;
    }
    setImportError(null);
    replaceAll(result.prefs);
    setSelectedId(result.skin.id);
  };

  const item = (s: SkinRecord) => (
    <li key={s.id}>
      <button type="button" className={s.id === selected.id ? 'skin-item selected' : 'skin-item'} aria-pressed={s.id === selected.id} data-testid={`skins.item.${s.builtIn ? s.id : 'custom'}`} onClick={() => setSelectedId(s.id)}>
        <span className="skin-dot" style={{ background: String(s.values.accentColor ?? '#9D4EDD') }} aria-hidden="true" />
        <span className="skin-item-name">{s.name}</span>
        {s.id === active.id && <span className="badge">Active</span>}
      </button>
    </li>
  );

  return (
    <div className="skins-manager" data-testid="skins.manager">
      <div className="skins-list">
        <div className="skins-actions">
          <button type="button" className="button" data-testid="skins.new" onClick={() => setNaming(true)}>
            New Skin
          </button>
          <button type="button" className="button" data-testid="skins.import" onClick={() => file.current?.click()}>
            Import .skn
          </button>
          <input
            ref={file}
            type="file"
            accept=".skn"
            hidden
            data-testid="skins.import-file"
            onChange={(e) => {
              void onFile(e.target.files?.[0]);
              e.target.value = '';
            }}
          />
        </div>
        {importError && (
          <p className="settings-alert" role="alert" data-testid="skins.import-error">
            {importError}
          </p>
        )}
        <h5 className="skins-heading">Built-in</h5>
        <ul className="skins-items">{BUILT_IN_SKINS.map(item)}</ul>
        {(custom.length > 0 || naming) && (
          <>
            <h5 className="skins-heading">Custom</h5>
            <ul className="skins-items">
              {custom.map(item)}
              {naming && (
                <li>
                  <input
                    className="settings-text skin-name-field"
                    placeholder="Skin name…"
                    aria-label="Skin name"
                    autoFocus
                    data-escape-local
                    value={name}
                    data-testid="skins.name"
                    onChange={(e) => setName(e.target.value)}
                    onBlur={() => {
                      setNaming(false);
                      setName('');
                    }}
                    onKeyDown={(e) => {
                      if (e.key === 'Enter') {
                        e.preventDefault();
                        saveNew();
                      } else if (e.key === 'Escape') {
                        setNaming(false);
                        setName('');
                      }
                    }}
                  />
                </li>
              )}
            </ul>
          </>
        )}
      </div>
      <div className="skin-detail" data-testid="skins.detail">
        <div className="skin-detail-head">
          <span className="skin-dot large" style={{ background: String(selected.values.accentColor ?? '#9D4EDD') }} aria-hidden="true" />
          <div>
            <div className="skin-detail-name">{selected.name}</div>
            {selected.description && <div className="settings-row-help">{selected.description}</div>}
          </div>
        </div>
        {selected.tags.length > 0 && (
          <div className="skin-tags">
            {selected.tags.map((t) => (
              <span className="tag" key={t}>
                {t}
              </span>
            ))}
          </div>
        )}
        <SkinPreview values={selected.values} />
        <div className="skin-buttons">
          <button type="button" className="button primary" disabled={selected.id === active.id} data-testid="skins.apply" onClick={() => replaceAll(applySkin(preferences, selected.id))}>
            {selected.id === active.id ? 'Active' : 'Apply'}
          </button>
          <button
            type="button"
            className="button"
            data-testid="skins.duplicate"
            onClick={() => {
              const done = duplicateSkin(preferences, selected.id, `${selected.name} Copy`);
              if (!done) return;
              replaceAll(done.prefs);
              setSelectedId(done.skin.id);
            }}
          >
            Duplicate
          </button>
          <button
            type="button"
            className="button"
            data-testid="skins.export"
            onClick={() => saveFile(skinFileText(selected), skinFileName(selected.name), SKIN_FILTER).catch((e) => console.error('Failed to export skin', hostErrorText(e)))}
          >
            Export
          </button>
          {!selected.builtIn && (
            <button
              type="button"
              className="button danger-quiet"
              data-testid="skins.delete"
              onClick={() => {
                replaceAll(deleteSkin(preferences, selected.id));
                setSelectedId(DEFAULT_SKIN_ID);
              }}
            >
              Delete
            </button>
          )}
        </div>
      </div>
    </div>
  );
}

/** A small picture of the workspace in the skin's colours. A preview knows no system setting, so "system" reads as dark. */
function SkinPreview({ values }: { values: Record<string, unknown> }) {
  let colours = { s0: '#0a0e27', s2: '#16213e', accent: '#9d4edd', text: '#ffffff', muted: '#808080' };
  try {
    const look = { ...freshSection('appearance'), ...values } as Appearance;
    const p = derivePalette(look, look.theme === 'light' ? 'light' : 'dark');
    colours = { s0: p.surfaces[0], s2: p.surfaces[2], accent: p.accent, text: p.textPrimary, muted: p.textMuted };
  } catch {
    // A skin with a colour the palette cannot read keeps the fallback picture.
  }
  return (
    <div className="skin-preview" style={{ background: colours.s0 }} aria-hidden="true">
      <div className="skin-preview-side" style={{ background: colours.s2 }}>
        <span style={{ background: colours.accent }} />
        <span style={{ background: colours.muted }} />
        <span style={{ background: colours.muted }} />
      </div>
      <div className="skin-preview-main">
        <span className="line wide" style={{ background: colours.text }} />
        <span className="line" style={{ background: colours.muted }} />
        <span className="line" style={{ background: colours.muted }} />
        <span className="pill" style={{ background: colours.accent }} />
      </div>
    </div>
  );
}
