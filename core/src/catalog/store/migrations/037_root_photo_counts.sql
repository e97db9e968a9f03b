-- How many photos each folder of the library holds, kept as photos come, go and move, so that the
-- folder list, read again after every change that adds or removes photos, does not count every
-- file of a large library each time.

ALTER TABLE roots ADD COLUMN photo_count INTEGER NOT NULL DEFAULT 0;

UPDATE roots SET photo_count = (SELECT count(*) FROM images WHERE root_id = roots.id);

CREATE TRIGGER images_root_count_insert AFTER INSERT ON images
BEGIN
  UPDATE roots SET photo_count = photo_count + 1 WHERE id = NEW.root_id;
END;

CREATE TRIGGER images_root_count_delete AFTER DELETE ON images
BEGIN
  UPDATE roots SET photo_count = photo_count - 1 WHERE id = OLD.root_id;
END;

CREATE TRIGGER images_root_count_move AFTER UPDATE OF root_id ON images
WHEN OLD.root_id IS NOT NEW.root_id
BEGIN
  UPDATE roots SET photo_count = photo_count - 1 WHERE id = OLD.root_id;
  UPDATE roots SET photo_count = photo_count + 1 WHERE id = NEW.root_id;
END;
