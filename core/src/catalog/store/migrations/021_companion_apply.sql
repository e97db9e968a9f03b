-- Applying the cloud's log: acknowledgements, the hybrid clock, and entries that have to wait.

ALTER TABLE sync_outgoing_operations ADD COLUMN acknowledged_seq INTEGER;
CREATE INDEX sync_outgoing_pending ON sync_outgoing_operations (cloud_library_uid, device_order)
  WHERE acknowledged_seq IS NULL;

CREATE TABLE sync_local_state (
  singleton       INTEGER PRIMARY KEY CHECK (singleton = 1),
  hlc_wall_ms     INTEGER NOT NULL DEFAULT 0,
  hlc_counter     INTEGER NOT NULL DEFAULT 0,
  device_order    INTEGER NOT NULL DEFAULT 0,
  clock_offset_ms INTEGER NOT NULL DEFAULT 0  -- the cloud's clock minus ours
);

CREATE TABLE sync_log_values (
  record_uid TEXT NOT NULL,
  field      TEXT NOT NULL,
  value_json TEXT NOT NULL CHECK (json_valid(value_json)),
  PRIMARY KEY (record_uid, field)
) WITHOUT ROWID;

CREATE TABLE sync_held_batches (
  cloud_library_uid TEXT NOT NULL,
  first_seq         INTEGER NOT NULL,
  batch_json        TEXT NOT NULL CHECK (json_valid(batch_json)),
  reason            TEXT NOT NULL,
  held_at           TEXT NOT NULL,
  PRIMARY KEY (cloud_library_uid, first_seq)
) WITHOUT ROWID;
