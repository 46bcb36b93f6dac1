// Creating a project and editing its details. The record's rules apply here
// (a name, a short description, a target within bounds); the service has the
// last word on names and on edits made elsewhere, and its refusals are worded
// for the writer.
import { useId, useState } from 'react';
import type { DialogKit } from '../dialogKit';
import { CoverArt } from './CoverArt';
import { CoverEditor } from './CoverEditor';
import { coverOf, defaultCover, type ProjectCover } from './cover';
import { DESCRIPTION_MAX, NAME_MAX, normaliseTarget } from './projectRules';
import { PROJECT_TYPES, typeWords, type ProjectType } from './projectTypes';
import { createFailureText, createProject, updateFailureText, updateProject, type Project } from './projectsApi';

export interface ProjectDialogProps {
  /** Absent: create a new project. */
  project?: Project;
  dialogs: DialogKit;
  onCancel: () => void;
  onDone: (project: Project) => void;
}

export function ProjectDialog({ project, dialogs, onCancel, onDone }: ProjectDialogProps) {
  const editing = project !== undefined;
  const [name, setName] = useState(project?.name ?? '');
  // A type this client does not know reads as a generic project, as everywhere else.
  const [type, setType] = useState<ProjectType>(!project ? 'album' : (PROJECT_TYPES as readonly string[]).includes(project.type) ? (project.type as ProjectType) : 'other');
  const [description, setDescription] = useState(project?.description ?? '');
  const [target, setTarget] = useState(project?.targetCount ? String(project.targetCount) : '');
  const [cover, setCover] = useState<ProjectCover | null>(project ? coverOf(project) : null);
  const [coverOpen, setCoverOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const ids = useId();

  const trimmed = name.trim();
  // While creating, the cover follows the name as it is typed.
  const shownCover = cover ?? defaultCover(trimmed || 'project');

  const submit = async () => {
    if (!trimmed || busy) return;
    setBusy(true);
    setError(null);
    const desc = description.trim();
    const targetCount = normaliseTarget(target);
    try {
      const saved = editing
        ? await updateProject(project, { name: trimmed, type, description: desc || null, targetCount: targetCount ?? null, cover: shownCover })
        : await createProject({ name: trimmed, type, cover: shownCover, ...(desc ? { description: desc } : {}), ...(targetCount ? { targetCount } : {}) });
      onDone(saved);
    } catch (e) {
      setError(editing ? updateFailureText(e) : createFailureText(e));
      setBusy(false);
    }
  };

  return (
    <dialogs.Modal title={editing ? 'Edit details' : 'New project'} role="dialog" onCancel={onCancel} busy={busy} testId="project.dialog">
      <form
        className="project-form"
        aria-label={editing ? 'Edit project' : 'New project'}
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <div className="project-form-cover">
          <CoverArt cover={shownCover} size={72} title="Cover preview" />
          {editing && (
            <button type="button" className="button ghost" onClick={() => setCoverOpen((o) => !o)} aria-expanded={coverOpen}>
              Change cover
            </button>
          )}
        </div>
        {editing && coverOpen && <CoverEditor cover={shownCover} seed={project.id} onChange={setCover} onDone={() => setCoverOpen(false)} />}
        <label htmlFor={`${ids}-name`}>Name</label>
        <input
          id={`${ids}-name`}
          className="text-field"
          data-autofocus
          placeholder="My Album"
          maxLength={NAME_MAX}
          value={name}
          onChange={(e) => setName(e.target.value)}
          data-testid="project.dialog.name"
        />
        <fieldset className="project-types">
          <legend>Type</legend>
          <div role="radiogroup" aria-label="Type">
            {PROJECT_TYPES.map((t) => (
              <label key={t} className={type === t ? 'chip active' : 'chip'}>
                <input type="radio" name={`${ids}-type`} value={t} checked={type === t} onChange={() => setType(t)} />
                {typeWords(t).label}
              </label>
            ))}
          </div>
        </fieldset>
        <label htmlFor={`${ids}-description`}>
          Description <span className="muted">(optional)</span>
        </label>
        <textarea
          id={`${ids}-description`}
          className="text-field"
          rows={3}
          placeholder="What this collection is about…"
          maxLength={DESCRIPTION_MAX}
          value={description}
          onChange={(e) => setDescription(e.target.value)}
        />
        <label htmlFor={`${ids}-target`}>
          Target count <span className="muted">(optional)</span>
        </label>
        <input
          id={`${ids}-target`}
          className="text-field"
          inputMode="numeric"
          placeholder="e.g. 12"
          value={target}
          onChange={(e) => setTarget(e.target.value.replace(/\D/g, ''))}
          data-testid="project.dialog.target"
        />
        {error && (
          <p className="modal-error" role="alert" data-testid="project.dialog.error">
            {error}
          </p>
        )}
        <div className="modal-actions">
          <button type="button" className="button" disabled={busy} onClick={onCancel}>
            Cancel
          </button>
          <button type="submit" className="button primary" disabled={busy || !trimmed} data-testid="project.dialog.submit">
            {editing ? (busy ? 'Saving…' : 'Save changes') : busy ? 'Creating…' : 'Create project'}
          </button>
        </div>
      </form>
    </dialogs.Modal>
  );
}
