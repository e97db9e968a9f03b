-- The durable record of each hand-off and of every file it is to write. A plan never changes once it
-- is stored; only progress does.

CREATE TABLE handoff_presets (
  uid               TEXT NOT NULL CHECK (length(uid) BETWEEN 1 AND 128),
  version           INTEGER NOT NULL CHECK (version > 0),
  recipe_json       TEXT NOT NULL CHECK (length(recipe_json) BETWEEN 2 AND 16384 AND json_valid(recipe_json)),
  recipe_hash       TEXT NOT NULL CHECK (length(recipe_hash) = 64),
  legacy_preset_uid TEXT,
  created_at        TEXT NOT NULL,
  PRIMARY KEY (uid, version)
) WITHOUT ROWID;

CREATE TRIGGER handoff_presets_no_update BEFORE UPDATE ON handoff_presets
BEGIN SELECT RAISE(ABORT, 'preset versions are immutable'); END;
CREATE TRIGGER handoff_presets_no_delete BEFORE DELETE ON handoff_presets
BEGIN SELECT RAISE(ABORT, 'preset versions are immutable'); END;

-- Keeps its rowid, by which job telemetry pages.
CREATE TABLE handoff_jobs (
  uid                   TEXT NOT NULL PRIMARY KEY CHECK (length(uid) BETWEEN 1 AND 128),
  target                TEXT NOT NULL CHECK (length(target) BETWEEN 1 AND 64),
  plan_hash             TEXT NOT NULL CHECK (length(plan_hash) = 64),
  plan_version          INTEGER NOT NULL CHECK (plan_version > 0),
  catalog_revision      INTEGER NOT NULL CHECK (catalog_revision >= 0),
  manifest_cursor       INTEGER NOT NULL DEFAULT 0 CHECK (manifest_cursor >= 0),
  destination_token_ref TEXT NOT NULL CHECK (length(destination_token_ref) BETWEEN 1 AND 256),
  destination_identity  TEXT NOT NULL
                        CHECK (length(destination_identity) >= 2 AND json_valid(destination_identity)),
  state                 TEXT NOT NULL DEFAULT 'planned'
                        CHECK (state IN ('planned', 'running', 'paused', 'completed', 'cancelled', 'failed')),
  offline_attempts      INTEGER NOT NULL DEFAULT 0 CHECK (offline_attempts >= 0),
  first_offline_at      TEXT,
  started_at            TEXT NOT NULL,
  finished_at           TEXT,
  error_code            TEXT
);
CREATE INDEX handoff_jobs_state ON handoff_jobs (state, started_at);

CREATE TRIGGER handoff_jobs_plan_immutable
BEFORE UPDATE OF target, plan_hash, plan_version, catalog_revision, destination_token_ref,
                 destination_identity, started_at
ON handoff_jobs
BEGIN SELECT RAISE(ABORT, 'job plan is immutable'); END;

CREATE TABLE handoff_outputs (
  job_uid                TEXT NOT NULL REFERENCES handoff_jobs (uid) ON DELETE CASCADE,
  seq                    INTEGER NOT NULL CHECK (seq >= 0),
  -- No foreign key: deleting a photo must not erase a record that recovery needs.
  photo_id               INTEGER NOT NULL,
  group_seq              INTEGER NOT NULL CHECK (group_seq >= 0),
  component              TEXT NOT NULL CHECK (length(component) BETWEEN 1 AND 64),
  required               INTEGER NOT NULL DEFAULT 1 CHECK (required IN (0, 1)),
  preset_uid             TEXT,
  preset_version         INTEGER,
  destination_token_ref  TEXT NOT NULL CHECK (length(destination_token_ref) BETWEEN 1 AND 256),
  destination_identity   TEXT NOT NULL
                         CHECK (length(destination_identity) >= 2 AND json_valid(destination_identity)),
  final_name             TEXT NOT NULL CHECK (length(final_name) BETWEEN 1 AND 255),
  folded_name            TEXT NOT NULL CHECK (length(folded_name) BETWEEN 1 AND 255),
  temp_name              TEXT,
  temp_dev               TEXT,
  temp_ino               TEXT,
  expected_hash          TEXT CHECK (length(expected_hash) = 64),
  published_dev          TEXT,
  published_ino          TEXT,
  published_hash         TEXT CHECK (length(published_hash) = 64),
  durability_unconfirmed INTEGER NOT NULL DEFAULT 0 CHECK (durability_unconfirmed IN (0, 1)),
  state                  TEXT NOT NULL DEFAULT 'planned'
                         CHECK (state IN ('planned', 'reading', 'rendering', 'verifying', 'publishing',
                                          'published', 'failed', 'blocked', 'skipped')),
  error_code             TEXT,
  updated_at             TEXT NOT NULL,
  PRIMARY KEY (job_uid, seq),
  UNIQUE (job_uid, destination_token_ref, folded_name),
  FOREIGN KEY (preset_uid, preset_version) REFERENCES handoff_presets (uid, version),
  CHECK ((preset_uid IS NULL) = (preset_version IS NULL)),
  CHECK (state <> 'publishing' OR (expected_hash IS NOT NULL AND temp_name IS NOT NULL
                                   AND temp_dev IS NOT NULL AND temp_ino IS NOT NULL)),
  CHECK (state <> 'published' OR (expected_hash IS NOT NULL AND published_hash IS expected_hash
                                  AND published_dev IS NOT NULL AND published_ino IS NOT NULL))
) WITHOUT ROWID;
CREATE INDEX handoff_outputs_state ON handoff_outputs (job_uid, state, seq);
CREATE INDEX handoff_outputs_photo ON handoff_outputs (job_uid, photo_id, group_seq);

CREATE TRIGGER handoff_outputs_plan_immutable
BEFORE UPDATE OF job_uid, seq, photo_id, group_seq, component, required, preset_uid, preset_version,
                 destination_token_ref, destination_identity, final_name, folded_name
ON handoff_outputs
BEGIN SELECT RAISE(ABORT, 'output plan is immutable'); END;
