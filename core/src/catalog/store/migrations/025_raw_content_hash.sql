-- A decision about a RAW+JPEG pair on a card also finds its photo when only the RAW file is imported.

ALTER TABLE card_decisions ADD COLUMN raw_content_hash TEXT CHECK (length(raw_content_hash) = 64);
CREATE INDEX card_decisions_raw_candidates ON card_decisions (raw_content_hash)
  WHERE raw_content_hash IS NOT NULL AND matched_photo_uid IS NULL AND cleared = 0;
