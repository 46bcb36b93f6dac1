// The "Projects" view: the gallery of the account's projects, or one project's
// workspace. Projects live on the service only, so without it this view says
// so and offers to try again; the songs themselves stay editable offline.
import { useState } from 'react';
import { userFacingError } from '../../account/serviceClient';
import type { DialogKit } from '../dialogKit';
import type { TemplateId } from '../songRules';
import { CoverArt } from './CoverArt';
import { coverOf } from './cover';
import { ProjectDialog } from './ProjectDialog';
import { ProjectWorkspace } from './ProjectWorkspace';
import type { SongFigures } from './projectRules';
import { countText, typeWords } from './projectTypes';
import { useProjects, type ProjectDetails, type ProjectMember } from './projectsApi';
import './projects.css';

export interface ProjectsViewProps {
  openProjectId: string | null;
  onOpenProject: (id: string | null) => void;
  /** Opens a member in the editor, with this project to go back to. */
  onOpenSong: (songId: string, projectId: string) => void;
  /** Creates a song inside the project and opens it. */
  createSongInProject: (projectId: string, title: string, lyrics: string) => Promise<void>;
  /** The library as this device has it: the current lyrics count toward the totals. */
  songs: readonly { id: string; title: string; lyrics: string }[];
  figures: (lyrics: string) => SongFigures;
  defaultTemplate: TemplateId;
  trashEnabled: boolean;
  trashCount: number | null;
  onOpenTrash: () => void;
  toast: (message: string) => void;
  dialogs: DialogKit;
  /** Files: export a project, import a song into it, import a project; absent means no such buttons. */
  transfer?: {
    exportProject: (project: ProjectDetails, members: ProjectMember[]) => void;
    importSong: (projectId: string) => void;
    importProject: () => void;
  };
}

export default function ProjectsView(props: ProjectsViewProps) {
  if (props.openProjectId) return <ProjectWorkspace key={props.openProjectId} projectId={props.openProjectId} {...props} />;
  return <Gallery {...props} />;
}

function TrashButton({ count, onOpen }: { count: number | null; onOpen: () => void }) {
  const label = count ? `Recently Deleted, ${count} ${count === 1 ? 'item' : 'items'}` : 'Recently Deleted';
  return (
    <button type="button" className="button ghost" aria-label={label} onClick={onOpen} data-testid="projects.trash.open">
      Recently Deleted
      {count ? <span className="badge">{count}</span> : null}
    </button>
  );
}

function Gallery({ onOpenProject, trashCount, onOpenTrash, dialogs, transfer }: ProjectsViewProps) {
  const projects = useProjects({ fresh: true });
  const [creating, setCreating] = useState(false);
  const list = projects.data ?? [];

  let body;
  if (projects.isPending) body = <p className="empty-state">Loading projects…</p>;
  else if (projects.isError && list.length === 0) {
    body = (
      <div className="empty-state" role="alert">
        <p>{userFacingError(projects.error)}</p>
        <p className="muted">Projects are kept on the service; your songs stay available here meanwhile.</p>
        <button type="button" className="button" onClick={() => void projects.refetch()}>
          Try again
        </button>
      </div>
    );
  } else if (list.length === 0) {
    body = (
      <div className="empty-state projects-empty">
        <h2>Group your songs into albums, books, or setlists</h2>
        <p className="muted">A project is an ordered collection — an album for musicians, a book for writers.</p>
        <button type="button" className="button primary" onClick={() => setCreating(true)}>
          Create your first project
        </button>
      </div>
    );
  } else {
    body = (
      <ul className="project-grid" data-testid="projects.grid">
        {list.map((p) => (
          <li key={p.id}>
            <button type="button" className="project-card" onClick={() => onOpenProject(p.id)} data-testid="projects.card">
              <CoverArt cover={coverOf(p)} size={140} title={`${p.name} cover`} />
              <span className="project-card-name">{p.name}</span>
              <span className="muted">
                {typeWords(p.type).label} · {countText(p.type, p.songCount, p.targetCount)}
              </span>
            </button>
          </li>
        ))}
      </ul>
    );
  }

  return (
    <section className="projects-view" data-testid="view.projects">
      <header className="view-header">
        <h1>Projects</h1>
        <div className="view-actions">
          <TrashButton count={trashCount} onOpen={onOpenTrash} />
          {transfer && (
            <button type="button" className="button" onClick={transfer.importProject} data-testid="projects.import">
              Import project
            </button>
          )}
          <button type="button" className="button primary" onClick={() => setCreating(true)} data-testid="projects.new">
            New project
          </button>
        </div>
      </header>
      {body}
      {creating && (
        <ProjectDialog
          dialogs={dialogs}
          onCancel={() => setCreating(false)}
          onDone={(p) => {
            setCreating(false);
            onOpenProject(p.id);
          }}
        />
      )}
    </section>
  );
}
