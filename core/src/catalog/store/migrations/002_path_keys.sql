-- A path key is a photo's path folded by the name rules of its volume, so that two spellings of
-- one file cannot become two photos. It is NULL, and 'pending', while those rules are unknown.

ALTER TABLE images ADD COLUMN path_key TEXT;
ALTER TABLE images ADD COLUMN path_key_state TEXT NOT NULL DEFAULT 'pending'
  CHECK (path_key_state IN ('pending', 'keyed'));
-- Appended to the key of a converted photo that would otherwise collide with another.
ALTER TABLE images ADD COLUMN path_key_suffix TEXT;
CREATE UNIQUE INDEX images_path_key ON images (root_id, path_key);

-- Rises whenever the root is pointed at another folder.
ALTER TABLE roots ADD COLUMN revision INTEGER NOT NULL DEFAULT 0;
ALTER TABLE roots ADD COLUMN volume_uuid TEXT;
