// One project: its cover and details, the figures over its songs, and the
// ordered song list (reordered by dragging or from the keyboard, each song
// openable, pinnable to a take, removable). Reorders show at once in a local
// order that gives way to the service's as soon as that arrives.
import { useEffect, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { errorCode, userFacingError } from '../../account/serviceClient';
import { AddSongsDialog } from './AddSongsDialog';
import { CoverArt } from './CoverArt';
import { CoverEditor } from './CoverEditor';
import { coverOf, type ProjectCover } from './cover';
import { NewSongDialog } from './NewSongDialog';
import { keepsGrabOnServedOrder, moveItem, reorderKey, type KeyboardReorder, type ReorderKey } from './ordering';
import { PinVersionDialog } from './PinVersionDialog';
import { ProjectDialog } from './ProjectDialog';
import { formatRuntime, progress, projectTotals } from './projectRules';
import { countText, showsRuntime, typeWords } from './projectTypes';
import {
  deleteProject,
  failureText,
  isStaleWrite,
  removeSongFromProject,
  reorderProject,
  updateProject,
  useProjectDetails,
  type ProjectDetails,
  type ProjectMember,
} from './projectsApi';
import type { ProjectsViewProps } from './ProjectsView';

type Dialog = { kind: 'edit' } | { kind: 'cover' } | { kind: 'delete' } | { kind: 'add' } | { kind: 'new-song' } | { kind: 'pin'; member: ProjectMember } | null;

const KEYS: Record<string, ReorderKey | undefined> = { ArrowUp: 'up', ArrowDown: 'down', Escape: 'cancel' };

export function ProjectWorkspace(props: ProjectsViewProps & { projectId: string }) {
  const { projectId, onOpenProject, dialogs } = props;
  const details = useProjectDetails(projectId);
  const back = (
    <button type="button" className="button ghost" onClick={() => onOpenProject(null)} data-testid="project.back">
      ← All projects
    </button>
  );
  if (details.isPending) {
    return (
      <section className="project-workspace">
        <div className="back-row">{back}</div>
        <p className="empty-state">Loading project…</p>
      </section>
    );
  }
  if (!details.data) {
    const gone = errorCode(details.error) === 'NOT_FOUND';
    return (
      <section className="project-workspace">
        <div className="back-row">{back}</div>
        <div className="empty-state" role="alert">
          <p>{gone ? 'This project no longer exists. It may have been deleted on another device.' : userFacingError(details.error)}</p>
          {!gone && (
            <button type="button" className="button" onClick={() => void details.refetch()}>
              Try again
            </button>
          )}
        </div>
      </section>
    );
  }
  return <Loaded {...props} project={details.data} back={back} dialogs={dialogs} />;
}

function Loaded({
  project,
  back,
  onOpenProject,
  onOpenSong,
  createSongInProject,
  songs,
  figures,
  defaultTemplate,
  trashEnabled,
  toast,
  dialogs,
  transfer,
}: ProjectsViewProps & { project: ProjectDetails; back: React.ReactNode }) {
  const [dialog, setDialog] = useState<Dialog>(null);
  const [localOrder, setLocalOrder] = useState<string[] | null>(null);
  const [keyboard, setKeyboard] = useState<KeyboardReorder>({ grabbed: null, order: null });
  const [dragging, setDragging] = useState<string | null>(null);
  const [announcement, setAnnouncement] = useState('');
  const [coverDraft, setCoverDraft] = useState<ProjectCover | null>(null);

  const words = typeWords(project.type);
  const served = project.members.map((m) => m.songId);
  const servedKey = served.join('\n');
  // A new member list (from the service, or another project) outranks any order still held here,
  // except this view's own drop coming back: a grab made since then stays in hand.
  useEffect(() => {
    const ownDrop = keepsGrabOnServedOrder(localOrder, served);
    setLocalOrder(null);
    if (ownDrop) return;
    setKeyboard({ grabbed: null, order: null });
    setDragging(null);
    // Only a new list decides; what is held is read as it was when the list arrived.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [project.id, servedKey]);

  const order = keyboard.order ?? localOrder ?? served;
  const byId = new Map(project.members.map((m) => [m.songId, m]));
  const local = new Map(songs.map((s) => [s.id, s]));
  const rows = order.map((id) => byId.get(id)).filter((m): m is ProjectMember => m !== undefined);
  const titleOf = (m: ProjectMember) => local.get(m.songId)?.title ?? m.title;

  const totals = projectTotals(
    project.members.map((m) => ({ lyrics: local.get(m.songId)?.lyrics ?? m.lyrics, pinnedLyrics: m.pinnedVersion?.lyrics ?? null })),
    figures,
  );
  const count = project.members.length;
  const goal = progress(count, project.targetCount);

  const sendOrder = (next: string[]) => {
    if (next.join('\n') === servedKey) {
      setLocalOrder(null);
      return;
    }
    setLocalOrder(next);
    reorderProject(project.id, next).catch((e) => {
      setLocalOrder(null);
      toast(isStaleWrite(e) ? 'The songs of this project changed elsewhere — the list now shows the latest order.' : failureText(e, 'Could not reorder the songs. Please try again.'));
    });
  };

  const onHandleKey = (e: KeyboardEvent, m: ProjectMember) => {
    const key: ReorderKey | undefined = e.key === ' ' || e.key === 'Enter' ? (keyboard.grabbed === null ? 'grab' : 'drop') : KEYS[e.key];
    if (!key || (key === 'cancel' && keyboard.grabbed === null)) return;
    e.preventDefault();
    e.stopPropagation();
    const step = reorderKey(keyboard.order ? keyboard : { grabbed: keyboard.grabbed, order: localOrder }, key, m.songId, titleOf(m) || 'song', served);
    setKeyboard(step.send ? { grabbed: null, order: null } : step.state);
    if (key === 'cancel') setLocalOrder(null);
    if (step.announce) setAnnouncement(step.announce);
    if (step.send) sendOrder(step.send);
  };

  const onPointerDown = (e: PointerEvent<HTMLButtonElement>, m: ProjectMember) => {
    if (e.button !== 0 || keyboard.grabbed !== null) return;
    e.currentTarget.setPointerCapture(e.pointerId);
    setDragging(m.songId);
    setLocalOrder(order);
  };
  const onPointerMove = (e: PointerEvent) => {
    if (!dragging) return;
    const over = document.elementFromPoint(e.clientX, e.clientY)?.closest<HTMLElement>('[data-song-id]')?.dataset.songId;
    if (!over || over === dragging) return;
    setLocalOrder((current) => {
      const list = current ?? served;
      return moveItem(list, list.indexOf(dragging), list.indexOf(over));
    });
  };
  const onPointerUp = () => {
    if (!dragging) return;
    setDragging(null);
    sendOrder(localOrder ?? served);
  };

  const closeCover = () => {
    const draft = coverDraft;
    setDialog(null);
    setCoverDraft(null);
    const before = coverOf(project);
    if (!draft || JSON.stringify(draft) === JSON.stringify(before)) return;
    updateProject(project, { cover: draft }).catch((e) => {
      toast(isStaleWrite(e) ? 'This project changed elsewhere — the cover change was not saved.' : 'Could not save changes. Please try again.');
    });
  };

  const runDelete = async () => {
    setDialog(null);
    try {
      const trashed = await deleteProject(project.id);
      if (trashEnabled && !trashed) {
        toast(`"${project.name}" was permanently deleted — Recently Deleted wasn't synced yet. This won't happen again once your settings finish syncing.`);
      }
      onOpenProject(null);
    } catch (e) {
      toast(failureText(e, 'Could not delete the project. Please try again.'));
    }
  };

  const remove = (m: ProjectMember) =>
    removeSongFromProject(project.id, m.songId).catch((e) => toast(failureText(e, 'Could not remove that song. Please try again.')));

  return (
    <section className="project-workspace" data-testid="project.workspace">
      <div className="back-row project-toolbar">
        {back}
        <span className="spacer" />
        {transfer && (
          <button type="button" className="button" onClick={() => transfer.exportProject(project, project.members)} data-testid="project.export">
            Export
          </button>
        )}
        <button type="button" className="button" aria-label="Edit details" onClick={() => setDialog({ kind: 'edit' })} data-testid="project.edit">
          Edit
        </button>
        <button type="button" className="button danger-quiet" aria-label="Delete project" onClick={() => setDialog({ kind: 'delete' })} data-testid="project.delete">
          Delete
        </button>
      </div>
      <header className="project-hero">
        <button type="button" className="cover-button" aria-label="Edit cover" onClick={() => setDialog({ kind: 'cover' })}>
          <CoverArt cover={coverOf(project)} size={96} />
        </button>
        <div>
          <h1 data-testid="project.name">{project.name}</h1>
          <p className="muted">
            {words.label} · {countText(project.type, count, project.targetCount)}
          </p>
          {project.description && <p className="project-description">{project.description}</p>}
        </div>
      </header>
      <dl className="project-dashboard" data-testid="project.dashboard">
        {goal && (
          <div>
            <dt>Progress</dt>
            <dd>
              {count} / {project.targetCount} {words.items}
              <progress
                max={project.targetCount!}
                value={Math.min(count, project.targetCount!)}
                aria-label={`Progress: ${count} of ${project.targetCount} ${words.items}`}
                data-percent={Math.round(goal.ratio * 100)}
              />
            </dd>
          </div>
        )}
        <div>
          <dt>Words</dt>
          <dd data-testid="project.total-words">{totals.words.toLocaleString()}</dd>
        </div>
        {showsRuntime(project.type) ? (
          <div>
            <dt>Est. runtime</dt>
            <dd data-testid="project.runtime">{formatRuntime(totals.runtimeSeconds)}</dd>
          </div>
        ) : (
          <div>
            <dt>Chapters</dt>
            <dd>{totals.songCount}</dd>
          </div>
        )}
        <div>
          <dt>Updated</dt>
          <dd>{new Date(project.updatedAt).toLocaleDateString()}</dd>
        </div>
      </dl>
      <div className="project-songs-head">
        <h2>{words.items[0]!.toUpperCase() + words.items.slice(1)}</h2>
        <div className="view-actions">
          <button type="button" className="button" onClick={() => setDialog({ kind: 'new-song' })} data-testid="project.workspace.new-song">
            New song
          </button>
          {transfer && (
            <button type="button" className="button" onClick={() => transfer.importSong(project.id)} data-testid="project.workspace.import-song">
              Import song
            </button>
          )}
          <button type="button" className="button" onClick={() => setDialog({ kind: 'add' })} data-testid="project.workspace.add">
            Add {words.items}
          </button>
        </div>
      </div>
      {rows.length === 0 ? (
        <p className="empty-state">No {words.items} yet. Add some to get started.</p>
      ) : (
        <ol className="project-songs" data-testid="project.songs" onPointerMove={onPointerMove} onPointerUp={onPointerUp} onPointerCancel={onPointerUp}>
          {rows.map((m, i) => {
            const title = titleOf(m);
            const label = title || 'song';
            const carried = keyboard.grabbed === m.songId || dragging === m.songId;
            return (
              <li key={m.songId} data-song-id={m.songId} className={carried ? 'project-song carried' : 'project-song'} data-testid="project.track">
                <button
                  type="button"
                  className="drag-handle"
                  aria-label={`Reorder ${label} (position ${i + 1} of ${rows.length})`}
                  aria-pressed={keyboard.grabbed === m.songId}
                  onKeyDown={(e) => onHandleKey(e, m)}
                  onPointerDown={(e) => onPointerDown(e, m)}
                  onBlur={() => keyboard.grabbed === m.songId && setKeyboard({ grabbed: null, order: null })}
                  data-testid="project.track.handle"
                >
                  ⠿
                </button>
                <span className="project-song-position">{i + 1}</span>
                <span className="project-song-title" data-testid="project.track.title">
                  {title || 'Untitled'}
                </span>
                {m.pinnedVersion && (
                  <span className="badge" title={`Pinned to Version ${m.pinnedVersion.versionNumber}`} data-testid="project.track.pinned">
                    v{m.pinnedVersion.versionNumber}
                  </span>
                )}
                <span className="project-song-actions">
                  <button type="button" className="button ghost" aria-label={`Open ${label} in editor`} onClick={() => onOpenSong(m.songId, project.id)}>
                    Open in editor
                  </button>
                  <button
                    type="button"
                    className="button ghost"
                    aria-label={`Pin a version of ${label} for this project`}
                    onClick={() => setDialog({ kind: 'pin', member: m })}
                    data-testid="project.track.pin"
                  >
                    Pin version…
                  </button>
                  <button type="button" className="button ghost" aria-label={`Remove ${label} from project`} onClick={() => void remove(m)}>
                    Remove from project
                  </button>
                </span>
              </li>
            );
          })}
        </ol>
      )}
      <p className="visually-hidden" aria-live="polite" data-testid="project.reorder-status">
        {announcement}
      </p>

      {dialog?.kind === 'edit' && <ProjectDialog project={project} dialogs={dialogs} onCancel={() => setDialog(null)} onDone={() => setDialog(null)} />}
      {dialog?.kind === 'cover' && (
        <dialogs.Modal title="Edit cover" role="dialog" onCancel={closeCover} testId="project.cover-dialog">
          <CoverEditor cover={coverDraft ?? coverOf(project)} seed={project.id} onChange={setCoverDraft} onDone={closeCover} />
        </dialogs.Modal>
      )}
      {dialog?.kind === 'delete' && (
        <dialogs.Confirm
          title={trashEnabled ? 'Move to Recently Deleted?' : 'Delete project?'}
          message={
            trashEnabled
              ? `Move “${project.name}” to Recently Deleted? Your songs are not deleted — they stay in your library.`
              : `Delete “${project.name}”? Your songs are not deleted — they stay in your library.`
          }
          confirm={trashEnabled ? 'Move to Trash' : 'Delete project'}
          onCancel={() => setDialog(null)}
          onConfirm={() => void runDelete()}
          testId="project.delete-confirm"
        />
      )}
      {dialog?.kind === 'add' && (
        <AddSongsDialog projectId={project.id} items={words.items} members={served} songs={[...songs]} dialogs={dialogs} onClose={() => setDialog(null)} />
      )}
      {dialog?.kind === 'new-song' && (
        <NewSongDialog
          defaultTemplate={defaultTemplate}
          dialogs={dialogs}
          onCancel={() => setDialog(null)}
          create={(title, lyrics) => createSongInProject(project.id, title, lyrics)}
        />
      )}
      {dialog?.kind === 'pin' && (
        <PinVersionDialog
          projectId={project.id}
          songId={dialog.member.songId}
          title={titleOf(dialog.member)}
          pinnedVersionId={dialog.member.pinnedVersionId}
          dialogs={dialogs}
          onClose={() => setDialog(null)}
        />
      )}
    </section>
  );
}
