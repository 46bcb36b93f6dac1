import { Kysely, Migrator, sql, type Migration, type MigrationProvider } from "kysely";

// Each entry is applied once, in name order, and recorded by the migrator, so a
// database created by an older release is brought forward at start.
const migrations: Record<string, Migration> = {
  "0001_initial": {
    async up(db: Kysely<any>) {
      await db.schema
        .createTable("users")
        .addColumn("id", "text", (c) => c.primaryKey())
        .addColumn("email", "text", (c) => c.notNull().unique())
        .addColumn("email_verified", "integer", (c) => c.notNull().defaultTo(0))
        .addColumn("password_hash", "text")
        .addColumn("display_name", "text")
        .addColumn("created_at", "bigint", (c) => c.notNull())
        .addColumn("change_seq", "bigint", (c) => c.notNull().defaultTo(0))
        .addColumn("preferences", "text")
        .addColumn("preferences_updated_at", "bigint")
        .addColumn("password_changed_at", "bigint", (c) => c.notNull())
        .execute();

      await db.schema
        .createTable("sessions")
        .addColumn("token_hash", "text", (c) => c.primaryKey())
        .addColumn("user_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
        .addColumn("created_at", "bigint", (c) => c.notNull())
        .addColumn("expires_at", "bigint", (c) => c.notNull())
        .addColumn("revoked_at", "bigint")
        .execute();
      await db.schema.createIndex("sessions_user").on("sessions").column("user_id").execute();

      await db.schema
        .createTable("oauth_identities")
        .addColumn("provider", "text", (c) => c.notNull())
        .addColumn("subject", "text", (c) => c.notNull())
        .addColumn("user_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
        .addColumn("created_at", "bigint", (c) => c.notNull())
        .addPrimaryKeyConstraint("oauth_identities_pk", ["provider", "subject"])
        .execute();

      await db.schema
        .createTable("desktop_oauth")
        .addColumn("nonce_hash", "text", (c) => c.primaryKey())
        .addColumn("state", "text", (c) => c.notNull().unique())
        .addColumn("provider", "text", (c) => c.notNull())
        .addColumn("user_code", "text", (c) => c.notNull())
        .addColumn("created_at", "bigint", (c) => c.notNull())
        .addColumn("expires_at", "bigint", (c) => c.notNull())
        .addColumn("user_id", "text", (c) => c.references("users.id").onDelete("cascade"))
        .addColumn("consumed_at", "bigint")
        .execute();

      await db.schema
        .createTable("songs")
        .addColumn("id", "text", (c) => c.primaryKey())
        .addColumn("user_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
        .addColumn("title", "text", (c) => c.notNull())
        .addColumn("lyrics", "text", (c) => c.notNull())
        .addColumn("bpm", "double precision")
        .addColumn("key", "text")
        .addColumn("genre", "text")
        .addColumn("description", "text")
        .addColumn("tags", "text", (c) => c.notNull())
        .addColumn("metronome_settings", "text")
        .addColumn("created_at", "bigint", (c) => c.notNull())
        .addColumn("updated_at", "bigint", (c) => c.notNull())
        .addColumn("deleted_at", "bigint")
        .addColumn("change_seq", "bigint", (c) => c.notNull())
        .execute();
      await db.schema.createIndex("songs_user_seq").on("songs").columns(["user_id", "change_seq"]).execute();

      await db.schema
        .createTable("song_tombstones")
        .addColumn("user_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
        .addColumn("song_id", "text", (c) => c.notNull())
        .addColumn("change_seq", "bigint", (c) => c.notNull())
        .addColumn("deleted_at", "bigint", (c) => c.notNull())
        .addPrimaryKeyConstraint("song_tombstones_pk", ["user_id", "song_id"])
        .execute();

      await db.schema
        .createTable("song_versions")
        .addColumn("id", "text", (c) => c.primaryKey())
        .addColumn("song_id", "text", (c) => c.notNull().references("songs.id").onDelete("cascade"))
        .addColumn("user_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
        .addColumn("version_number", "integer", (c) => c.notNull())
        .addColumn("title", "text", (c) => c.notNull())
        .addColumn("lyrics", "text", (c) => c.notNull())
        .addColumn("created_at", "bigint", (c) => c.notNull())
        .addColumn("added_lines", "integer", (c) => c.notNull())
        .addColumn("removed_lines", "integer", (c) => c.notNull())
        .addUniqueConstraint("song_versions_number", ["song_id", "version_number"])
        .execute();

      await db.schema
        .createTable("projects")
        .addColumn("id", "text", (c) => c.primaryKey())
        .addColumn("user_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
        .addColumn("name", "text", (c) => c.notNull())
        .addColumn("name_key", "text", (c) => c.notNull())
        .addColumn("type", "text", (c) => c.notNull())
        .addColumn("description", "text")
        .addColumn("target_count", "integer")
        .addColumn("status", "text", (c) => c.notNull())
        .addColumn("cover", "text")
        .addColumn("created_at", "bigint", (c) => c.notNull())
        .addColumn("updated_at", "bigint", (c) => c.notNull())
        .addColumn("deleted_at", "bigint")
        .execute();
      // Names are unique among an account's live projects; a trashed one does not block reuse.
      await db.schema
        .createIndex("projects_live_name")
        .on("projects")
        .columns(["user_id", "name_key"])
        .unique()
        .where(sql.ref("deleted_at"), "is", null)
        .execute();

      await db.schema
        .createTable("project_songs")
        .addColumn("project_id", "text", (c) => c.notNull().references("projects.id").onDelete("cascade"))
        .addColumn("song_id", "text", (c) => c.notNull().references("songs.id").onDelete("cascade"))
        .addColumn("user_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
        .addColumn("position", "integer", (c) => c.notNull())
        .addColumn("pinned_version_id", "text", (c) => c.references("song_versions.id").onDelete("set null"))
        .addPrimaryKeyConstraint("project_songs_pk", ["project_id", "song_id"])
        .execute();
      await db.schema.createIndex("project_songs_song").on("project_songs").column("song_id").execute();

      await db.schema
        .createTable("timestamps")
        .addColumn("id", "text", (c) => c.primaryKey())
        .addColumn("user_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
        .addColumn("song_id", "text")
        .addColumn("song_version_id", "text", (c) => c.notNull().unique())
        .addColumn("song_title", "text", (c) => c.notNull())
        .addColumn("version_number", "integer")
        .addColumn("tsa_url", "text", (c) => c.notNull())
        .addColumn("tsa_serial", "text", (c) => c.notNull())
        .addColumn("tsa_gen_time", "bigint", (c) => c.notNull())
        .addColumn("certificate", "text", (c) => c.notNull())
        .addColumn("created_at", "bigint", (c) => c.notNull())
        .execute();

      await db.schema
        .createTable("wordbank_entries")
        .addColumn("id", "text", (c) => c.primaryKey())
        .addColumn("user_id", "text", (c) => c.notNull().references("users.id").onDelete("cascade"))
        .addColumn("word", "text", (c) => c.notNull())
        .addColumn("notes", "text")
        .addColumn("tags", "text", (c) => c.notNull())
        .addColumn("source_kind", "text")
        .addColumn("source_seed", "text")
        .addColumn("linked_song_id", "text")
        .addColumn("created_at", "bigint", (c) => c.notNull())
        .execute();

      await db.schema
        .createTable("feedback")
        .addColumn("id", "text", (c) => c.primaryKey())
        .addColumn("user_id", "text", (c) => c.references("users.id").onDelete("cascade"))
        .addColumn("category", "text", (c) => c.notNull())
        .addColumn("message", "text", (c) => c.notNull())
        .addColumn("email", "text")
        .addColumn("diagnostics", "text", (c) => c.notNull())
        .addColumn("created_at", "bigint", (c) => c.notNull())
        .execute();

      await db.schema
        .createTable("service_state")
        .addColumn("key", "text", (c) => c.primaryKey())
        .addColumn("value", "text", (c) => c.notNull())
        .execute();
    },
  },
  // What several instances over one database must agree on: attempt limits, wrong-code
  // counts of desktop sign-ins (the authority's keys go in service_state).
  "0002_shared_state": {
    async up(db: Kysely<any>) {
      await db.schema
        .createTable("limit_keys")
        .addColumn("key", "text", (c) => c.primaryKey())
        .addColumn("touched_at", "bigint", (c) => c.notNull())
        .execute();
      await db.schema
        .createTable("limit_hits")
        .addColumn("id", "text", (c) => c.primaryKey())
        .addColumn("key", "text", (c) => c.notNull())
        .addColumn("at", "bigint", (c) => c.notNull())
        .execute();
      await db.schema.createIndex("limit_hits_key_at").on("limit_hits").columns(["key", "at"]).execute();
      await db.schema.alterTable("desktop_oauth").addColumn("code_attempts", "integer", (c) => c.notNull().defaultTo(0)).execute();
    },
  },
};

class StaticProvider implements MigrationProvider {
  async getMigrations() {
    return migrations;
  }
}

export async function migrateToLatest(db: Kysely<any>): Promise<string[]> {
  const migrator = new Migrator({ db, provider: new StaticProvider() });
  const { error, results } = await migrator.migrateToLatest();
  if (error) {
    const failed = results?.find((r) => r.status === "Error");
    throw new Error(`Database migration ${failed?.migrationName ?? ""} failed: ${error instanceof Error ? error.message : String(error)}`);
  }
  return (results ?? []).filter((r) => r.status === "Success").map((r) => r.migrationName);
}

export const migrationNames = Object.keys(migrations);
