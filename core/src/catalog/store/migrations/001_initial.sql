-- Photos, the folders that hold them, shoots and the library's own settings.

CREATE TABLE schema_version (
  version    INTEGER PRIMARY KEY,
  name       TEXT NOT NULL,
  checksum   TEXT NOT NULL CHECK (length(checksum) = 64),  -- SHA-256 of the migration's SQL
  applied_at TEXT NOT NULL
);

CREATE TABLE settings (
  key        TEXT PRIMARY KEY,
  value      TEXT NOT NULL CHECK (json_valid(value)),
  updated_at TEXT NOT NULL
) WITHOUT ROWID;

CREATE TABLE roots (
  id       INTEGER PRIMARY KEY AUTOINCREMENT,
  uid      TEXT NOT NULL UNIQUE,
  kind     TEXT NOT NULL CHECK (kind IN ('library', 'archive', 'import')),
  path     TEXT NOT NULL,
  label    TEXT,
  added_at TEXT NOT NULL DEFAULT (datetime('now')),
  origin   TEXT NOT NULL DEFAULT 'native' CHECK (origin IN ('native', 'converted'))
);

CREATE TABLE import_folders (
  id       INTEGER PRIMARY KEY,
  root_id  INTEGER NOT NULL REFERENCES roots (id),
  rel_path TEXT NOT NULL
);

-- One row for each file. Ids are never reused, because the hand-off ledger keeps the ids of photos
-- that have since been deleted.
CREATE TABLE images (
  id               INTEGER PRIMARY KEY AUTOINCREMENT,
  uid              TEXT NOT NULL UNIQUE,
  root_id          INTEGER NOT NULL REFERENCES roots (id),
  rel_path         TEXT NOT NULL,  -- the root's path followed by this text is the file's path
  filename         TEXT NOT NULL,
  file_type        TEXT NOT NULL CHECK (file_type IN ('raw', 'developed', 'social')),
  origin           TEXT NOT NULL DEFAULT 'native' CHECK (origin IN ('native', 'converted')),
  capture_ts       INTEGER,
  cull             INTEGER DEFAULT 0 CHECK (cull BETWEEN 0 AND 3),
  cull_effective   INTEGER NOT NULL DEFAULT 0,
  cull_changed_at  TEXT,
  keep_raw         INTEGER NOT NULL DEFAULT 0 CHECK (keep_raw IN (0, 1)),
  missing_since    TEXT,
  import_folder_id INTEGER REFERENCES import_folders (id),
  imported_at      TEXT
);
CREATE UNIQUE INDEX images_root_path ON images (root_id, rel_path);
CREATE INDEX images_time ON images (capture_ts DESC, id DESC);
CREATE INDEX images_cull_time ON images (cull_effective, capture_ts DESC, id DESC);

-- cull_effective is COALESCE(cull, 0). It is no generated column because SQLite's session
-- extension, on which undoing a removal rests, cannot record a table that has one.
CREATE TRIGGER images_cull_effective_insert AFTER INSERT ON images
WHEN NEW.cull_effective <> COALESCE(NEW.cull, 0)
BEGIN
  UPDATE images SET cull_effective = COALESCE(NEW.cull, 0) WHERE id = NEW.id;
END;

CREATE TRIGGER images_cull_effective_update AFTER UPDATE OF cull ON images
WHEN NEW.cull_effective <> COALESCE(NEW.cull, 0)
BEGIN
  UPDATE images SET cull_effective = COALESCE(NEW.cull, 0) WHERE id = NEW.id;
END;

-- The rowid is the image id. Whoever inserts or deletes an image maintains its row here.
CREATE VIRTUAL TABLE images_fts USING fts5 (filename, tags, description);

CREATE TABLE cameras (
  id    INTEGER PRIMARY KEY,
  make  TEXT,
  model TEXT
);

CREATE TABLE lenses (
  id    INTEGER PRIMARY KEY,
  make  TEXT,
  model TEXT
);

CREATE TABLE image_meta (
  image_id     INTEGER PRIMARY KEY REFERENCES images (id) ON DELETE CASCADE,
  capture_ts   INTEGER,
  file_size    INTEGER,
  width        INTEGER,
  height       INTEGER,
  camera_id    INTEGER REFERENCES cameras (id),
  lens_id      INTEGER REFERENCES lenses (id),
  iso          INTEGER,
  focal_length REAL,
  aperture     REAL,
  shutter      TEXT,
  phash        TEXT  -- perceptual hash, hexadecimal
);
CREATE INDEX image_meta_camera_time ON image_meta (camera_id, capture_ts DESC, image_id);

CREATE TABLE image_scores (
  image_id INTEGER PRIMARY KEY REFERENCES images (id) ON DELETE CASCADE,
  overall  REAL,
  focus    REAL
);

CREATE TABLE tags (
  id   INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE
);

CREATE TABLE image_tags (
  image_id INTEGER NOT NULL REFERENCES images (id) ON DELETE CASCADE,
  tag_id   INTEGER NOT NULL REFERENCES tags (id) ON DELETE CASCADE,
  PRIMARY KEY (image_id, tag_id)
) WITHOUT ROWID;

CREATE TABLE shoots (
  id             INTEGER PRIMARY KEY,
  uid            TEXT NOT NULL UNIQUE,
  name           TEXT NOT NULL,
  description    TEXT,
  genre          TEXT,
  color          TEXT,
  cover_image_id INTEGER REFERENCES images (id) ON DELETE SET NULL,
  created_at     TEXT DEFAULT (datetime('now')),
  updated_at     TEXT DEFAULT (datetime('now'))
);

CREATE TABLE scenes (
  id       INTEGER PRIMARY KEY,
  uid      TEXT NOT NULL UNIQUE,
  shoot_id INTEGER NOT NULL REFERENCES shoots (id) ON DELETE CASCADE,
  name     TEXT NOT NULL
);

CREATE TABLE shoot_images (
  shoot_id INTEGER NOT NULL REFERENCES shoots (id) ON DELETE CASCADE,
  image_id INTEGER NOT NULL REFERENCES images (id) ON DELETE CASCADE,
  scene_id INTEGER REFERENCES scenes (id) ON DELETE SET NULL,
  added_at TEXT DEFAULT (datetime('now')),
  PRIMARY KEY (shoot_id, image_id)
) WITHOUT ROWID;
CREATE INDEX shoot_images_image ON shoot_images (image_id, shoot_id);

-- Export presets and crops as version 1.3 kept them; the hand-off only reads them.
CREATE TABLE export_presets (
  id         INTEGER PRIMARY KEY,
  uid        TEXT NOT NULL UNIQUE,
  name       TEXT NOT NULL,
  platform   TEXT,
  aspect     TEXT NOT NULL,
  width      INTEGER NOT NULL,
  height     INTEGER NOT NULL,
  builtin    INTEGER NOT NULL DEFAULT 0,
  created_at TEXT,
  updated_at TEXT
);

CREATE TABLE export_crops (
  uid        TEXT UNIQUE,
  image_id   INTEGER NOT NULL REFERENCES images (id) ON DELETE CASCADE,
  preset_id  INTEGER NOT NULL REFERENCES export_presets (id) ON DELETE CASCADE,
  crop_x     REAL NOT NULL,
  crop_y     REAL NOT NULL,
  crop_w     REAL NOT NULL,
  crop_h     REAL NOT NULL,
  quality    INTEGER NOT NULL,
  updated_at TEXT,
  PRIMARY KEY (image_id, preset_id)
) WITHOUT ROWID;
