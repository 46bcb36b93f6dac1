// "New song" inside a project: a title and a starting template; the song is
// created in the project and opened, with the project to return to.
import { useId, useState } from 'react';
import type { DialogKit } from '../dialogKit';
import { DEFAULT_TITLE, SONG_TEMPLATES, templateText, type TemplateId } from '../songRules';

const TITLE_MAX = 255;

export interface NewSongDialogProps {
  defaultTemplate: TemplateId;
  dialogs: DialogKit;
  /** Creates the song in the project (waiting for the service, as a first save does) and opens it. */
  create: (title: string, lyrics: string) => Promise<void>;
  onCancel: () => void;
}

export function NewSongDialog({ defaultTemplate, dialogs, create, onCancel }: NewSongDialogProps) {
  const [title, setTitle] = useState(DEFAULT_TITLE);
  const [template, setTemplate] = useState<TemplateId>(defaultTemplate);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const ids = useId();
  const trimmed = title.trim();

  const submit = async () => {
    if (!trimmed || busy) return;
    setBusy(true);
    setError(null);
    try {
      await create(trimmed, templateText(template));
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : 'Could not save this song.');
      setBusy(false);
    }
  };

  return (
    <dialogs.Modal title="New song" role="dialog" onCancel={onCancel} busy={busy} testId="project.new-song">
      <form
        className="project-form"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <label htmlFor={`${ids}-title`}>Title</label>
        <input id={`${ids}-title`} className="text-field" data-autofocus maxLength={TITLE_MAX} value={title} onChange={(e) => setTitle(e.target.value)} data-testid="project.new-song.title" />
        <fieldset>
          <legend>Starting template</legend>
          <div role="radiogroup" aria-label="Starting template">
            {SONG_TEMPLATES.map((t) => (
              <label key={t.id} className={template === t.id ? 'chip active' : 'chip'}>
                <input type="radio" name={`${ids}-template`} checked={template === t.id} onChange={() => setTemplate(t.id)} />
                {t.label}
              </label>
            ))}
          </div>
        </fieldset>
        {error && (
          <p className="modal-error" role="alert">
            {error}
          </p>
        )}
        <div className="modal-actions">
          <button type="button" className="button" disabled={busy} onClick={onCancel}>
            Cancel
          </button>
          <button type="submit" className="button primary" disabled={busy || !trimmed} data-testid="project.new-song.create">
            {busy ? 'Creating…' : 'Create song'}
          </button>
        </div>
      </form>
    </dialogs.Modal>
  );
}
