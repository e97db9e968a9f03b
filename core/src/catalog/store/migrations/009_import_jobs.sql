-- The durable record of each import.

CREATE TABLE import_jobs (
  id              INTEGER PRIMARY KEY,
  uid             TEXT NOT NULL UNIQUE,
  state           TEXT NOT NULL CHECK (state IN ('waiting', 'running', 'paused', 'completed',
                                                 'cancelled', 'failed', 'interrupted', 'discarded')),
  stage           TEXT NOT NULL DEFAULT 'planned'
                  CHECK (stage IN ('planned', 'scanning', 'reconciling', 'done')),
  queue_position  INTEGER,
  label           TEXT NOT NULL,
  source_kind     TEXT NOT NULL DEFAULT 'folder',
  source_identity TEXT CHECK (source_identity IS NULL OR json_valid(source_identity)),
  source_locator  TEXT CHECK (source_locator IS NULL OR json_valid(source_locator)),
  mode            TEXT NOT NULL DEFAULT 'in_place' CHECK (mode IN ('in_place', 'copy')),
  source_root_id  INTEGER REFERENCES roots (id) ON DELETE SET NULL,
  dest_root_id    INTEGER REFERENCES roots (id) ON DELETE SET NULL,
  subfolder       TEXT,
  plan            TEXT NOT NULL CHECK (json_valid(plan)),
  counts          TEXT CHECK (counts IS NULL OR json_valid(counts)),
  started_at      TEXT NOT NULL,
  finished_at     TEXT,
  error_code      TEXT,
  app_version     TEXT NOT NULL
);
CREATE INDEX import_jobs_state ON import_jobs (state, queue_position);
CREATE INDEX import_jobs_finished ON import_jobs (finished_at) WHERE finished_at IS NOT NULL;

ALTER TABLE images ADD COLUMN import_job_id INTEGER REFERENCES import_jobs (id) ON DELETE SET NULL;
