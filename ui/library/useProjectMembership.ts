// The account's projects and which songs they hold, as the service knows
// them. The client keeps no copy of projects; offline, there is simply no
// scope to pick.
import { useQuery } from '@tanstack/react-query';
import { useMemo } from 'react';
import { PROJECT_LIST_QUERY, SONG_LIST_QUERY } from '../account/queryKeys';
import { service } from '../account/serviceClient';
import type { ProjectSummary } from './projectScope';
import { listProjects } from './projects/projectsApi';
import { coverOf } from './projects/cover';

export interface ProjectMembership {
  projects: ProjectSummary[];
  projectIdsBySong: ReadonlyMap<string, string[]>;
}

export function useProjectMembership(): ProjectMembership {
  // One query function per cache key: the project views read the same entry.
  const projects = useQuery({ queryKey: PROJECT_LIST_QUERY, queryFn: listProjects });
  // The service's song list carries every lyric; without projects there is no
  // membership to learn from it, so it is not fetched at all.
  const songs = useQuery({
    queryKey: SONG_LIST_QUERY,
    queryFn: () => service().song.list.query(),
    enabled: (projects.data?.length ?? 0) > 0,
  });
  return useMemo(
    () => ({
      // Until membership is known a project scope would show wrong songs, so
      // the projects (and with them the picker) wait for it.
      projects: songs.data ? (projects.data ?? []).map((p) => ({ id: p.id, name: p.name, cover: coverOf(p) })) : [],
      projectIdsBySong: new Map((songs.data ?? []).map((s) => [s.id, s.projectIds])),
    }),
    [songs.data, projects.data],
  );
}
