-- Counters by which the shoot list learns what a change concerns, whichever connection made it, so
-- that it sums again only the shoots and counts again only the photos that the change may move.

-- Rises when a photo of the shoot changes what the list shows of it other than its membership and
-- decision: its capture time, folder, presence, rotation or pairing; and when its cover does.
ALTER TABLE shoots ADD COLUMN photos_rev INTEGER NOT NULL DEFAULT 0;

-- Which file owns a photo, and which is its partner, turns on the file, the file it links to and
-- the other files linking there; a photo is in a shoot through either of its files, and a cover is
-- shown with its partner. So a change to a file's link concerns the shoots that hold, or show, the
-- file, the files it linked to, and the files two links away from those.
CREATE TRIGGER images_shown AFTER UPDATE OF capture_ts, root_id, missing_since, rotation, origin,
                                            source_pair_uid, pair_image_id ON images
WHEN OLD.capture_ts IS NOT NEW.capture_ts OR OLD.root_id IS NOT NEW.root_id
  OR (OLD.missing_since IS NULL) <> (NEW.missing_since IS NULL) OR OLD.rotation IS NOT NEW.rotation
  OR OLD.origin IS NOT NEW.origin OR OLD.source_pair_uid IS NOT NEW.source_pair_uid
  OR OLD.pair_image_id IS NOT NEW.pair_image_id
BEGIN
  UPDATE shoots SET photos_rev = photos_rev + 1
  WHERE id IN (SELECT shoot_id FROM shoot_images WHERE image_id IN (
      SELECT NEW.id UNION SELECT OLD.pair_image_id UNION SELECT NEW.pair_image_id
      UNION SELECT id FROM images WHERE pair_image_id IN (NEW.id, OLD.pair_image_id, NEW.pair_image_id)
      UNION SELECT id FROM images WHERE pair_image_id IN (
        SELECT id FROM images WHERE pair_image_id IN (NEW.id, OLD.pair_image_id, NEW.pair_image_id))));
  UPDATE shoots SET photos_rev = photos_rev + 1
  WHERE cover_image_id IN (
      SELECT NEW.id UNION SELECT OLD.pair_image_id UNION SELECT NEW.pair_image_id
      UNION SELECT id FROM images WHERE pair_image_id IN (NEW.id, OLD.pair_image_id, NEW.pair_image_id)
      UNION SELECT id FROM images WHERE pair_image_id IN (
        SELECT id FROM images WHERE pair_image_id IN (NEW.id, OLD.pair_image_id, NEW.pair_image_id)));
END;

-- A file that comes or goes with a link concerns the same, from the file that it links to.
CREATE TRIGGER images_shown_insert AFTER INSERT ON images
WHEN NEW.pair_image_id IS NOT NULL
BEGIN
  UPDATE shoots SET photos_rev = photos_rev + 1
  WHERE id IN (SELECT shoot_id FROM shoot_images WHERE image_id IN (
      SELECT NEW.id UNION SELECT NEW.pair_image_id UNION SELECT NEW.pair_image_id
      UNION SELECT id FROM images WHERE pair_image_id IN (NEW.id, NEW.pair_image_id, NEW.pair_image_id)
      UNION SELECT id FROM images WHERE pair_image_id IN (
        SELECT id FROM images WHERE pair_image_id IN (NEW.id, NEW.pair_image_id, NEW.pair_image_id))));
  UPDATE shoots SET photos_rev = photos_rev + 1
  WHERE cover_image_id IN (
      SELECT NEW.id UNION SELECT NEW.pair_image_id UNION SELECT NEW.pair_image_id
      UNION SELECT id FROM images WHERE pair_image_id IN (NEW.id, NEW.pair_image_id, NEW.pair_image_id)
      UNION SELECT id FROM images WHERE pair_image_id IN (
        SELECT id FROM images WHERE pair_image_id IN (NEW.id, NEW.pair_image_id, NEW.pair_image_id)));
END;

CREATE TRIGGER images_shown_delete BEFORE DELETE ON images
WHEN OLD.pair_image_id IS NOT NULL
BEGIN
  UPDATE shoots SET photos_rev = photos_rev + 1
  WHERE id IN (SELECT shoot_id FROM shoot_images WHERE image_id IN (
      SELECT OLD.id UNION SELECT OLD.pair_image_id UNION SELECT OLD.pair_image_id
      UNION SELECT id FROM images WHERE pair_image_id IN (OLD.id, OLD.pair_image_id, OLD.pair_image_id)
      UNION SELECT id FROM images WHERE pair_image_id IN (
        SELECT id FROM images WHERE pair_image_id IN (OLD.id, OLD.pair_image_id, OLD.pair_image_id))));
  UPDATE shoots SET photos_rev = photos_rev + 1
  WHERE cover_image_id IN (
      SELECT OLD.id UNION SELECT OLD.pair_image_id UNION SELECT OLD.pair_image_id
      UNION SELECT id FROM images WHERE pair_image_id IN (OLD.id, OLD.pair_image_id, OLD.pair_image_id)
      UNION SELECT id FROM images WHERE pair_image_id IN (
        SELECT id FROM images WHERE pair_image_id IN (OLD.id, OLD.pair_image_id, OLD.pair_image_id)));
END;

-- The files in blocks of 1024 ids, each with a counter that rises whenever the number of photos
-- that the block's files own may change: a file comes or goes, or a link that decides which file
-- of a photo owns it changes. Those are the file's own, and those of every file that links to it
-- or to the file that it linked to.
CREATE TABLE image_blocks (
  block INTEGER PRIMARY KEY,  -- The ids from block * 1024 to block * 1024 + 1023.
  rev   INTEGER NOT NULL DEFAULT 0
);
INSERT INTO image_blocks (block) SELECT DISTINCT id >> 10 FROM images;

CREATE TRIGGER image_blocks_insert AFTER INSERT ON images
BEGIN
  INSERT INTO image_blocks (block)
  SELECT DISTINCT id >> 10 FROM (SELECT NEW.id AS id
                                 UNION ALL
                                 SELECT id FROM images WHERE pair_image_id = NEW.pair_image_id)
  WHERE true
  ON CONFLICT (block) DO UPDATE SET rev = rev + 1;
END;

CREATE TRIGGER image_blocks_delete BEFORE DELETE ON images
BEGIN
  INSERT INTO image_blocks (block)
  SELECT DISTINCT id >> 10 FROM (SELECT OLD.id AS id
                                 UNION ALL
                                 SELECT id FROM images
                                 WHERE pair_image_id IN (OLD.id, OLD.pair_image_id))
  WHERE true
  ON CONFLICT (block) DO UPDATE SET rev = rev + 1;
END;

CREATE TRIGGER image_blocks_update AFTER UPDATE OF pair_image_id, origin, source_pair_uid ON images
WHEN OLD.pair_image_id IS NOT NEW.pair_image_id OR OLD.origin IS NOT NEW.origin
  OR OLD.source_pair_uid IS NOT NEW.source_pair_uid
BEGIN
  INSERT INTO image_blocks (block)
  SELECT DISTINCT id >> 10 FROM (SELECT NEW.id AS id
                                 UNION ALL
                                 SELECT id FROM images
                                 WHERE pair_image_id IN (NEW.id, OLD.pair_image_id, NEW.pair_image_id))
  WHERE true
  ON CONFLICT (block) DO UPDATE SET rev = rev + 1;
END;
