-- Whether a rendition was made from only what could be read of its original's picture data, as of
-- a file cut short or with a damaged marker, so that the report can say so. Set each time the
-- output is written, since a retry makes it again.

ALTER TABLE handoff_outputs ADD COLUMN partly_read INTEGER NOT NULL DEFAULT 0
  CHECK (partly_read IN (0, 1));
