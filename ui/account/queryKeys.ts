// Keys of the service answers kept in the query cache. One place, so whoever
// changes data on the service can refresh exactly what showed it.
export const SONG_LIST_QUERY = ['song.list'] as const;
export const PROJECT_LIST_QUERY = ['project.list'] as const;
export const TRASH_QUERY = ['trash.list'] as const;
/** The word bank's lists, whole or searched (a prefix of each). */
export const WORDBANK_LIST_QUERY = ['wordbank.list'] as const;
export const songVersionsQuery = (songId: string) => ['song.listVersions', songId] as const;
export const projectQuery = (projectId: string) => ['project.getById', projectId] as const;
/** Every project's details at once (a prefix of `projectQuery`). */
export const PROJECT_DETAILS_QUERY = ['project.getById'] as const;

export type QueryKey = readonly string[];
