-- Backup copies made during an import, and the sidecar files that came with a photo.

ALTER TABLE import_file_targets ADD COLUMN temp_rel TEXT;
ALTER TABLE import_file_targets ADD COLUMN intended_rel TEXT;
ALTER TABLE import_file_targets ADD COLUMN temp_dev TEXT;
ALTER TABLE import_file_targets ADD COLUMN temp_ino TEXT;
ALTER TABLE import_file_targets ADD COLUMN dirs_durable INTEGER NOT NULL DEFAULT 0
  CHECK (dirs_durable IN (0, 1));
ALTER TABLE import_file_targets ADD COLUMN durability_unconfirmed INTEGER NOT NULL DEFAULT 0
  CHECK (durability_unconfirmed IN (0, 1));
ALTER TABLE import_file_targets ADD COLUMN error_code TEXT;

CREATE TABLE backup_targets (
  id          INTEGER PRIMARY KEY,
  uid         TEXT NOT NULL UNIQUE,
  path        TEXT NOT NULL,
  volume_uuid TEXT,
  label       TEXT,
  created_at  TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE image_copies (
  image_id    INTEGER NOT NULL REFERENCES images (id) ON DELETE CASCADE,
  target_id   INTEGER NOT NULL REFERENCES backup_targets (id) ON DELETE CASCADE,
  rel_path    TEXT NOT NULL,
  hash        TEXT NOT NULL,
  verified_at TEXT NOT NULL,
  PRIMARY KEY (image_id, target_id)
) WITHOUT ROWID;
CREATE INDEX image_copies_target ON image_copies (target_id, image_id);

CREATE TABLE image_sidecars (
  image_id    INTEGER NOT NULL REFERENCES images (id) ON DELETE CASCADE,
  rel_path    TEXT NOT NULL,
  kind        TEXT NOT NULL,
  size        INTEGER NOT NULL CHECK (size >= 0),
  hash        TEXT,
  verified_at TEXT,
  PRIMARY KEY (image_id, rel_path)
) WITHOUT ROWID;
