-- The copy ledger: where each file of a copying import stands, written before and after each step
-- so that a crash can be resumed. Device and inode numbers are unsigned, hence decimal text.

ALTER TABLE import_jobs ADD COLUMN safe_to_eject INTEGER CHECK (safe_to_eject IN (0, 1));
ALTER TABLE import_jobs ADD COLUMN safe_checked_at TEXT;
ALTER TABLE import_jobs ADD COLUMN safe_counts TEXT CHECK (safe_counts IS NULL OR json_valid(safe_counts));

ALTER TABLE image_meta ADD COLUMN content_hash TEXT;  -- BLAKE3 of the file
ALTER TABLE image_meta ADD COLUMN quick_fp TEXT;      -- size, colon, BLAKE3 of the first 64 KiB
CREATE INDEX image_meta_size ON image_meta (file_size);
CREATE INDEX image_meta_hash_size ON image_meta (content_hash, file_size) WHERE content_hash IS NOT NULL;

CREATE TABLE import_files (
  id                     INTEGER PRIMARY KEY,
  job_id                 INTEGER NOT NULL REFERENCES import_jobs (id) ON DELETE CASCADE,
  seq                    INTEGER NOT NULL,
  kind                   TEXT NOT NULL DEFAULT 'photo' CHECK (kind IN ('photo', 'sidecar', 'other')),
  parent_seq             INTEGER,
  src_rel                TEXT NOT NULL,
  src_size               INTEGER NOT NULL,
  src_mtime_s            INTEGER,
  src_mtime_ns           INTEGER,
  capture_ts             INTEGER,
  camera                 TEXT,
  photo_seq              INTEGER NOT NULL DEFAULT 0,
  shoot_key              TEXT NOT NULL DEFAULT '.',
  state                  TEXT NOT NULL DEFAULT 'planned'
                         CHECK (state IN ('planned', 'copying', 'publishing', 'published', 'catalogued',
                                          'recorded', 'failed', 'unsafe', 'blocked', 'duplicate',
                                          'skipped')),
  temp_rel               TEXT,
  temp_dev               TEXT,
  temp_ino               TEXT,
  intended_rel           TEXT,
  final_rel              TEXT,
  expected_hash          TEXT,
  quick_fp               TEXT,
  error_code             TEXT,
  attempts               INTEGER NOT NULL DEFAULT 0,
  network_destination    INTEGER NOT NULL DEFAULT 0 CHECK (network_destination IN (0, 1)),
  durability_unconfirmed INTEGER NOT NULL DEFAULT 0 CHECK (durability_unconfirmed IN (0, 1)),
  dirs_durable           INTEGER NOT NULL DEFAULT 0 CHECK (dirs_durable IN (0, 1)),
  verify_cached          INTEGER NOT NULL DEFAULT 0 CHECK (verify_cached IN (0, 1)),
  duplicate_image_id     INTEGER REFERENCES images (id) ON DELETE SET NULL,
  UNIQUE (job_id, seq),
  UNIQUE (job_id, src_rel)
);
CREATE INDEX import_files_job_state ON import_files (job_id, state, seq);
CREATE INDEX import_files_parent ON import_files (job_id, parent_seq) WHERE parent_seq IS NOT NULL;

-- The target is 'primary' for the library's copy, else the uid of a backup target.
CREATE TABLE import_file_targets (
  file_id     INTEGER NOT NULL REFERENCES import_files (id) ON DELETE CASCADE,
  target      TEXT NOT NULL,
  state       TEXT NOT NULL
              CHECK (state IN ('planned', 'copying', 'publishing', 'published', 'catalogued', 'recorded',
                               'failed', 'unsafe', 'blocked', 'duplicate', 'pending', 'proving',
                               'backfilling', 'target_proven', 'target_backfilled')),
  hash        TEXT,
  final_rel   TEXT,
  verified_at TEXT,
  PRIMARY KEY (file_id, target)
) WITHOUT ROWID;
