-- RAW+JPEG pairs. The two files of a native pair point at each other; a converted file with a
-- source_pair_uid points at the file that owns its logical photo.

ALTER TABLE images ADD COLUMN pair_image_id INTEGER REFERENCES images (id) ON DELETE SET NULL;
ALTER TABLE images ADD COLUMN source_pair_uid TEXT;
CREATE INDEX images_pair_image ON images (pair_image_id) WHERE pair_image_id IS NOT NULL;
CREATE INDEX images_filename_lower ON images (root_id, lower(filename));

-- Files pair only on a capture time that the camera wrote, never on a file's modification time.
ALTER TABLE image_meta ADD COLUMN exif_capture_ts INTEGER;
ALTER TABLE image_meta ADD COLUMN exif_probed INTEGER NOT NULL DEFAULT 0 CHECK (exif_probed IN (0, 1));
ALTER TABLE image_meta ADD COLUMN exif_attempts INTEGER NOT NULL DEFAULT 0;

-- The decision a file had before pairing gave it its partner's.
CREATE TABLE pair_cull_undo (
  image_id INTEGER PRIMARY KEY REFERENCES images (id) ON DELETE CASCADE,
  cull     INTEGER NOT NULL CHECK (cull BETWEEN 0 AND 3)
) WITHOUT ROWID;

-- Which version of an algorithm last computed some derived data, such as the pairs.
CREATE TABLE derived_version (
  name    TEXT PRIMARY KEY,
  version INTEGER NOT NULL
) WITHOUT ROWID;
