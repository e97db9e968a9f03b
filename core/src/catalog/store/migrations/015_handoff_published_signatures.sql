-- Size and time of each published output, to tell later that it is unchanged without hashing it.

CREATE TABLE handoff_published_signatures (
  job_uid          TEXT NOT NULL,
  seq              INTEGER NOT NULL,
  bytes            INTEGER NOT NULL CHECK (bytes >= 0),
  modified_seconds INTEGER NOT NULL,
  modified_nanos   INTEGER NOT NULL CHECK (modified_nanos BETWEEN 0 AND 999999999),
  PRIMARY KEY (job_uid, seq),
  FOREIGN KEY (job_uid, seq) REFERENCES handoff_outputs (job_uid, seq) ON DELETE CASCADE
) WITHOUT ROWID;
