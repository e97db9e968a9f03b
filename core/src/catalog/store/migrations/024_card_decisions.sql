-- Decisions made on the phone about files that are still on a card. Each waits here until an import
-- brings in a file with its hash.

CREATE TABLE card_decisions (
  uid               TEXT PRIMARY KEY CHECK (length(uid) = 69 AND substr(uid, 1, 5) = 'card:'),
  cloud_library_uid TEXT NOT NULL,
  content_hash      TEXT NOT NULL CHECK (length(content_hash) = 64),
  quick_fp          TEXT,
  captured_at       TEXT,
  filename          TEXT,
  card_label        TEXT,
  cull              TEXT CHECK (cull IN ('unflagged', 'pick', 'maybe', 'reject')),
  rotation          INTEGER CHECK (rotation IN (0, 90, 180, 270)),
  cleared           INTEGER NOT NULL DEFAULT 0 CHECK (cleared IN (0, 1)),
  matched_photo_uid TEXT REFERENCES images (uid) ON DELETE SET NULL,
  CHECK (uid = 'card:' || content_hash)
) WITHOUT ROWID;
CREATE INDEX card_decisions_waiting
  ON card_decisions (cloud_library_uid, cleared, matched_photo_uid, card_label);
CREATE INDEX card_decisions_candidates ON card_decisions (quick_fp, content_hash)
  WHERE matched_photo_uid IS NULL AND cleared = 0;
