-- Shoots that were started on the phone, and placing their originals in the library.

-- Roots that stand for the cloud rather than for a folder; listings leave them out.
CREATE TABLE phone_cloud_roots (
  root_id INTEGER NOT NULL PRIMARY KEY REFERENCES roots (id) ON DELETE CASCADE
);

CREATE TABLE phone_shoots (
  shoot_uid         TEXT PRIMARY KEY REFERENCES shoots (uid) ON DELETE CASCADE,
  cloud_library_uid TEXT NOT NULL,
  prompt_state      TEXT NOT NULL DEFAULT 'pending'
                    CHECK (prompt_state IN ('pending', 'deferred', 'placing', 'complete')),
  discovered_at     TEXT NOT NULL DEFAULT (datetime('now'))
) WITHOUT ROWID;

CREATE TABLE phone_photos (
  photo_uid      TEXT PRIMARY KEY REFERENCES images (uid) ON DELETE CASCADE,
  shoot_uid      TEXT NOT NULL REFERENCES shoots (uid) ON DELETE CASCADE,
  content_hash   TEXT,
  thumb_hash     TEXT,
  preview_hash   TEXT,
  thumb_cached   INTEGER NOT NULL DEFAULT 0 CHECK (thumb_cached IN (0, 1)),
  preview_cached INTEGER NOT NULL DEFAULT 0 CHECK (preview_cached IN (0, 1)),
  placed         INTEGER NOT NULL DEFAULT 0 CHECK (placed IN (0, 1))
) WITHOUT ROWID;
CREATE INDEX phone_photos_shoot ON phone_photos (shoot_uid, placed);

CREATE TABLE phone_place_jobs (
  shoot_uid   TEXT PRIMARY KEY REFERENCES shoots (uid) ON DELETE CASCADE,
  pinned_json TEXT NOT NULL CHECK (json_valid(pinned_json))
) WITHOUT ROWID;

CREATE TABLE phone_place_files (
  photo_uid  TEXT PRIMARY KEY REFERENCES phone_photos (photo_uid) ON DELETE CASCADE,
  final_name TEXT,
  state      TEXT NOT NULL CHECK (state IN ('pending', 'publishing', 'published', 'linked')),
  temp_name  TEXT,
  temp_dev   INTEGER,
  temp_ino   INTEGER
) WITHOUT ROWID;

-- The shoots whose originals have all been placed.
CREATE TABLE phone_placement_markers (
  shoot_uid TEXT PRIMARY KEY REFERENCES shoots (uid) ON DELETE CASCADE
) WITHOUT ROWID;
