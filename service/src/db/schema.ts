import type { Generated } from "kysely";

// Row types as stored. Times are milliseconds since the epoch; JSON columns hold text.

export interface UsersTable {
  id: string;
  email: string;
  email_verified: number;
  password_hash: string | null;
  display_name: string | null;
  created_at: number;
  /** Per-account change counter that orders song changes for sync cursors. */
  change_seq: number;
  preferences: string | null;
  preferences_updated_at: number | null;
  password_changed_at: number;
}

export interface SessionsTable {
  token_hash: string;
  user_id: string;
  created_at: number;
  expires_at: number;
  revoked_at: number | null;
}

export interface OAuthIdentitiesTable {
  provider: string;
  subject: string;
  user_id: string;
  created_at: number;
}

export interface DesktopOAuthTable {
  nonce_hash: string;
  state: string;
  provider: string;
  user_code: string;
  created_at: number;
  expires_at: number;
  user_id: string | null;
  consumed_at: number | null;
  /** Codes typed for this sign-in so far, counted before each is compared. */
  code_attempts: Generated<number>;
}

export interface SongsTable {
  id: string;
  user_id: string;
  title: string;
  lyrics: string;
  bpm: number | null;
  key: string | null;
  genre: string | null;
  description: string | null;
  tags: string;
  metronome_settings: string | null;
  created_at: number;
  updated_at: number;
  deleted_at: number | null;
  change_seq: number;
}

export interface SongTombstonesTable {
  user_id: string;
  song_id: string;
  change_seq: number;
  deleted_at: number;
}

export interface SongVersionsTable {
  id: string;
  song_id: string;
  user_id: string;
  version_number: number;
  title: string;
  lyrics: string;
  created_at: number;
  added_lines: number;
  removed_lines: number;
}

export interface ProjectsTable {
  id: string;
  user_id: string;
  name: string;
  name_key: string;
  type: string;
  description: string | null;
  target_count: number | null;
  status: string;
  cover: string | null;
  created_at: number;
  updated_at: number;
  deleted_at: number | null;
}

export interface ProjectSongsTable {
  project_id: string;
  song_id: string;
  user_id: string;
  position: number;
  pinned_version_id: string | null;
}

export interface TimestampsTable {
  id: string;
  user_id: string;
  song_id: string | null;
  song_version_id: string;
  song_title: string;
  version_number: number | null;
  tsa_url: string;
  tsa_serial: string;
  tsa_gen_time: number;
  certificate: string;
  created_at: number;
}

export interface WordbankEntriesTable {
  id: string;
  user_id: string;
  word: string;
  notes: string | null;
  tags: string;
  source_kind: string | null;
  source_seed: string | null;
  linked_song_id: string | null;
  created_at: number;
}

export interface FeedbackTable {
  id: string;
  user_id: string | null;
  category: string;
  message: string;
  email: string | null;
  diagnostics: string;
  created_at: number;
}

export interface ServiceStateTable {
  key: string;
  value: string;
}

export interface LimitKeysTable {
  key: string;
  touched_at: number;
}

/** One counted attempt against a limit's key (sign-in failures, registrations). */
export interface LimitHitsTable {
  id: string;
  key: string;
  at: number;
}

export interface Database {
  users: UsersTable;
  sessions: SessionsTable;
  oauth_identities: OAuthIdentitiesTable;
  desktop_oauth: DesktopOAuthTable;
  songs: SongsTable;
  song_tombstones: SongTombstonesTable;
  song_versions: SongVersionsTable;
  projects: ProjectsTable;
  project_songs: ProjectSongsTable;
  timestamps: TimestampsTable;
  wordbank_entries: WordbankEntriesTable;
  feedback: FeedbackTable;
  service_state: ServiceStateTable;
  limit_keys: LimitKeysTable;
  limit_hits: LimitHitsTable;
}
