-- Sync with the phone companion: the queue of local operations and what is known of the cloud's log.

-- The installation that this catalog was last bound to.
CREATE TABLE sync_device (
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  device_id TEXT NOT NULL UNIQUE CHECK (length(device_id) = 36)
);

CREATE TABLE sync_shoots (
  shoot_uid         TEXT PRIMARY KEY REFERENCES shoots (uid) ON DELETE CASCADE,
  cloud_library_uid TEXT,
  state             TEXT NOT NULL DEFAULT 'not_synced'
                    CHECK (state IN ('not_synced', 'syncing', 'synced', 'waiting_for_originals',
                                     'paused', 'error')),
  sync_option       TEXT NOT NULL DEFAULT 'previews'
                    CHECK (sync_option IN ('previews', 'full_res_picks', 'full_res')),
  started_here      INTEGER NOT NULL DEFAULT 0 CHECK (started_here IN (0, 1)),
  updated_at        TEXT NOT NULL DEFAULT (datetime('now')),
  CHECK (state = 'not_synced' OR cloud_library_uid IS NOT NULL)
) WITHOUT ROWID;

CREATE TABLE sync_outgoing_operations (
  operation_id      TEXT NOT NULL PRIMARY KEY,
  cloud_library_uid TEXT NOT NULL,
  device_id         TEXT NOT NULL,
  device_order      INTEGER NOT NULL CHECK (device_order > 0),
  record_uid        TEXT NOT NULL,
  field             TEXT NOT NULL,
  kind              TEXT NOT NULL CHECK (kind IN ('set', 'add', 'remove', 'undo')),
  value_json        TEXT NOT NULL CHECK (json_valid(value_json)),
  hlc_wall_ms       INTEGER NOT NULL,
  hlc_counter       INTEGER NOT NULL CHECK (hlc_counter >= 0),
  base_hlc_wall_ms  INTEGER,
  base_hlc_counter  INTEGER CHECK (base_hlc_counter >= 0),
  base_operation_id TEXT,
  queued_at         TEXT NOT NULL,
  UNIQUE (device_id, device_order),
  CHECK ((base_hlc_wall_ms IS NULL) = (base_operation_id IS NULL)
         AND (base_hlc_counter IS NULL) = (base_operation_id IS NULL))
);
CREATE INDEX sync_outgoing_library_order ON sync_outgoing_operations (cloud_library_uid, device_order);
CREATE INDEX sync_outgoing_field ON sync_outgoing_operations (record_uid, field);

CREATE TABLE sync_applied_operations (
  operation_id      TEXT PRIMARY KEY,
  cloud_library_uid TEXT NOT NULL,
  log_seq           INTEGER NOT NULL CHECK (log_seq > 0),
  applied_at        TEXT NOT NULL,
  UNIQUE (cloud_library_uid, log_seq)
) WITHOUT ROWID;

CREATE TABLE sync_log_cursors (
  cloud_library_uid TEXT PRIMARY KEY,
  last_seq          INTEGER NOT NULL DEFAULT 0 CHECK (last_seq >= 0)
) WITHOUT ROWID;

-- Rows are never deleted: the version of a removal keeps an older addition from winning.
CREATE TABLE sync_field_versions (
  record_uid   TEXT NOT NULL,
  field        TEXT NOT NULL,
  hlc_wall_ms  INTEGER NOT NULL,
  hlc_counter  INTEGER NOT NULL CHECK (hlc_counter >= 0),
  operation_id TEXT NOT NULL,
  device_id    TEXT NOT NULL,
  PRIMARY KEY (record_uid, field)
) WITHOUT ROWID;

CREATE TABLE sync_conflicts (
  conflict_id           TEXT NOT NULL PRIMARY KEY,
  cloud_library_uid     TEXT NOT NULL,
  record_uid            TEXT NOT NULL,
  field                 TEXT NOT NULL,
  log_seq               INTEGER NOT NULL CHECK (log_seq > 0),
  previous_value_json   TEXT NOT NULL CHECK (json_valid(previous_value_json)),
  previous_hlc_wall_ms  INTEGER,
  previous_hlc_counter  INTEGER,
  previous_operation_id TEXT,
  previous_device_id    TEXT,
  incoming_value_json   TEXT NOT NULL CHECK (json_valid(incoming_value_json)),
  incoming_hlc_wall_ms  INTEGER NOT NULL,
  incoming_hlc_counter  INTEGER NOT NULL,
  incoming_operation_id TEXT NOT NULL,
  incoming_device_id    TEXT NOT NULL,
  winner_operation_id   TEXT NOT NULL,
  recorded_at           TEXT NOT NULL,
  UNIQUE (cloud_library_uid, incoming_operation_id),
  CHECK ((previous_hlc_wall_ms IS NULL) = (previous_operation_id IS NULL)
         AND (previous_hlc_counter IS NULL) = (previous_operation_id IS NULL)
         AND (previous_device_id IS NULL) = (previous_operation_id IS NULL))
);
CREATE INDEX sync_conflicts_record_history ON sync_conflicts (record_uid, field, log_seq DESC);
