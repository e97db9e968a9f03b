-- The pictures that a synced shoot keeps in the cloud, and pending changes to what it keeps.

CREATE TABLE sync_renditions (
  shoot_uid  TEXT NOT NULL REFERENCES shoots (uid) ON DELETE CASCADE,
  photo_uid  TEXT NOT NULL REFERENCES images (uid) ON DELETE CASCADE,
  kind       TEXT NOT NULL CHECK (kind IN ('thumb', 'preview', 'full')),
  blob_hash  TEXT NOT NULL CHECK (length(blob_hash) = 64),
  bytes      INTEGER NOT NULL CHECK (bytes > 0),
  state      TEXT NOT NULL CHECK (state IN ('pending', 'uploaded', 'waiting_for_original')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  PRIMARY KEY (shoot_uid, photo_uid, kind)
) WITHOUT ROWID;

CREATE TABLE sync_missing_originals (
  shoot_uid     TEXT NOT NULL REFERENCES shoots (uid) ON DELETE CASCADE,
  photo_uid     TEXT NOT NULL REFERENCES images (uid) ON DELETE CASCADE,
  kind          TEXT NOT NULL CHECK (kind IN ('thumb', 'preview', 'full')),
  first_seen_at TEXT NOT NULL DEFAULT (datetime('now')),
  PRIMARY KEY (shoot_uid, photo_uid, kind)
) WITHOUT ROWID;

CREATE TABLE sync_option_changes (
  shoot_uid     TEXT PRIMARY KEY REFERENCES shoots (uid) ON DELETE CASCADE,
  target_option TEXT NOT NULL CHECK (target_option IN ('previews', 'full_res_picks')),
  requested_at  TEXT NOT NULL DEFAULT (datetime('now'))
) WITHOUT ROWID;

CREATE TABLE sync_stop_requests (
  shoot_uid    TEXT PRIMARY KEY REFERENCES shoots (uid) ON DELETE CASCADE,
  phase        TEXT NOT NULL DEFAULT 'delete' CHECK (phase IN ('delete', 'notify', 'await_ack')),
  cursor       TEXT,
  requested_at TEXT NOT NULL DEFAULT (datetime('now'))
) WITHOUT ROWID;
