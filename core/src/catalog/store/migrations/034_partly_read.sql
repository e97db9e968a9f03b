-- Whether the first preview of the file could read only part of its picture data, as of a file cut
-- short or with a damaged marker: its previews show what could be read. Set again to 0 when the
-- original changes, since the finding was of the file as it was.

ALTER TABLE images ADD COLUMN partly_read INTEGER NOT NULL DEFAULT 0;
