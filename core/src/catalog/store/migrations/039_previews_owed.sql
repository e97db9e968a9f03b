-- The photos that may lack a preview, in the order in which they came to: an opening looks at
-- those owed one since the last whole look (which the preview store keeps for each catalog), rather
-- than at every photo of a large library. A photo is owed a preview when it comes, when it is
-- found again, when its original changed, and when its RAW's preview no longer stands for it. The
-- list keeps a photo's latest debt only; it is written with the photo's own change and by nothing
-- else, so that an opening's look costs the catalog no write.
-- Catalogs from before this list have not been looked over: their first opening looks at all.
CREATE TABLE previews_owed (
  seq      INTEGER PRIMARY KEY AUTOINCREMENT,
  image_id INTEGER NOT NULL UNIQUE
);

-- A new debt takes the place of the photo's last one. It is no INSERT OR REPLACE, which a
-- statement's own conflict clause, as in UPDATE OR IGNORE, would overrule in its triggers.
CREATE TRIGGER images_preview_owed_insert AFTER INSERT ON images
BEGIN
  DELETE FROM previews_owed WHERE image_id = NEW.id;
  INSERT INTO previews_owed (image_id) VALUES (NEW.id);
END;

CREATE TRIGGER images_preview_owed_found AFTER UPDATE OF missing_since ON images
WHEN OLD.missing_since IS NOT NULL AND NEW.missing_since IS NULL
BEGIN
  DELETE FROM previews_owed WHERE image_id = NEW.id;
  INSERT INTO previews_owed (image_id) VALUES (NEW.id);
END;

-- A JPEG shows its RAW's preview only while the RAW is there.
CREATE TRIGGER images_preview_owed_partner_lost AFTER UPDATE OF missing_since ON images
WHEN OLD.missing_since IS NULL AND NEW.missing_since IS NOT NULL AND NEW.file_type = 'raw'
BEGIN
  DELETE FROM previews_owed WHERE image_id IN (SELECT id FROM images WHERE pair_image_id = NEW.id);
  INSERT INTO previews_owed (image_id) SELECT id FROM images WHERE pair_image_id = NEW.id;
END;

-- A RAW shows its own preview, paired or not.
CREATE TRIGGER images_preview_owed_pair AFTER UPDATE OF pair_image_id ON images
WHEN OLD.pair_image_id IS NOT NEW.pair_image_id AND NEW.file_type <> 'raw'
BEGIN
  DELETE FROM previews_owed WHERE image_id = NEW.id;
  INSERT INTO previews_owed (image_id) VALUES (NEW.id);
END;

CREATE TRIGGER images_preview_owed_remade AFTER UPDATE OF preview_revision ON images
WHEN OLD.preview_revision IS NOT NEW.preview_revision
BEGIN
  DELETE FROM previews_owed WHERE image_id = NEW.id;
  INSERT INTO previews_owed (image_id) VALUES (NEW.id);
END;

-- Before, while the partners still name the photo that goes.
CREATE TRIGGER images_preview_owed_partner_gone BEFORE DELETE ON images
WHEN OLD.file_type = 'raw'
BEGIN
  DELETE FROM previews_owed WHERE image_id IN (SELECT id FROM images WHERE pair_image_id = OLD.id);
  INSERT INTO previews_owed (image_id) SELECT id FROM images WHERE pair_image_id = OLD.id;
END;

CREATE TRIGGER images_preview_owed_delete AFTER DELETE ON images
BEGIN
  DELETE FROM previews_owed WHERE image_id = OLD.id;
END;
