-- Degrees clockwise, applied after the file's own orientation. The original is never changed.

ALTER TABLE images ADD COLUMN rotation INTEGER NOT NULL DEFAULT 0 CHECK (rotation IN (0, 90, 180, 270));
