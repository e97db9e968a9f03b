-- The photos that have left the catalog and whose previews are still kept. A removal that is
-- undone takes its rows back with it, so what is left here is gone unless the history still holds
-- it.

CREATE TABLE preview_purges (
  uid TEXT PRIMARY KEY
) WITHOUT ROWID;

CREATE TRIGGER images_preview_purge AFTER DELETE ON images
BEGIN
  INSERT OR IGNORE INTO preview_purges (uid) VALUES (OLD.uid);
END;
