-- The catalog's own revision, and the indexes of search.

-- Rises with every change that can alter what a search or a hand-off plan finds.
CREATE TABLE catalog_revision (
  id       INTEGER PRIMARY KEY CHECK (id = 1),
  revision INTEGER NOT NULL CHECK (revision >= 0)
);
INSERT INTO catalog_revision VALUES (1, 0);

CREATE TRIGGER catalog_revision_images_insert AFTER INSERT ON images
BEGIN UPDATE catalog_revision SET revision = revision + 1 WHERE id = 1; END;
CREATE TRIGGER catalog_revision_images_delete AFTER DELETE ON images
BEGIN UPDATE catalog_revision SET revision = revision + 1 WHERE id = 1; END;
CREATE TRIGGER catalog_revision_images_update
AFTER UPDATE OF filename, capture_ts, cull, pair_image_id, source_pair_uid, origin, file_type, missing_since
ON images
BEGIN UPDATE catalog_revision SET revision = revision + 1 WHERE id = 1; END;

CREATE TRIGGER catalog_revision_image_meta_insert AFTER INSERT ON image_meta
BEGIN UPDATE catalog_revision SET revision = revision + 1 WHERE id = 1; END;
CREATE TRIGGER catalog_revision_image_meta_delete AFTER DELETE ON image_meta
BEGIN UPDATE catalog_revision SET revision = revision + 1 WHERE id = 1; END;
CREATE TRIGGER catalog_revision_image_meta_update AFTER UPDATE OF capture_ts, camera_id, lens_id ON image_meta
BEGIN UPDATE catalog_revision SET revision = revision + 1 WHERE id = 1; END;

CREATE TRIGGER catalog_revision_image_scores_insert AFTER INSERT ON image_scores
BEGIN UPDATE catalog_revision SET revision = revision + 1 WHERE id = 1; END;
CREATE TRIGGER catalog_revision_image_scores_delete AFTER DELETE ON image_scores
BEGIN UPDATE catalog_revision SET revision = revision + 1 WHERE id = 1; END;
CREATE TRIGGER catalog_revision_image_scores_update AFTER UPDATE OF overall, focus ON image_scores
BEGIN UPDATE catalog_revision SET revision = revision + 1 WHERE id = 1; END;

CREATE TRIGGER catalog_revision_shoots_insert AFTER INSERT ON shoots
BEGIN UPDATE catalog_revision SET revision = revision + 1 WHERE id = 1; END;
CREATE TRIGGER catalog_revision_shoots_delete AFTER DELETE ON shoots
BEGIN UPDATE catalog_revision SET revision = revision + 1 WHERE id = 1; END;
CREATE TRIGGER catalog_revision_shoots_update AFTER UPDATE OF name, uid ON shoots
BEGIN UPDATE catalog_revision SET revision = revision + 1 WHERE id = 1; END;

CREATE TRIGGER catalog_revision_shoot_images_insert AFTER INSERT ON shoot_images
BEGIN UPDATE catalog_revision SET revision = revision + 1 WHERE id = 1; END;
CREATE TRIGGER catalog_revision_shoot_images_delete AFTER DELETE ON shoot_images
BEGIN UPDATE catalog_revision SET revision = revision + 1 WHERE id = 1; END;
CREATE TRIGGER catalog_revision_shoot_images_update AFTER UPDATE OF shoot_id, image_id ON shoot_images
BEGIN UPDATE catalog_revision SET revision = revision + 1 WHERE id = 1; END;

CREATE TRIGGER catalog_revision_cameras_update AFTER UPDATE OF make, model ON cameras
BEGIN UPDATE catalog_revision SET revision = revision + 1 WHERE id = 1; END;

CREATE TRIGGER catalog_revision_lenses_update AFTER UPDATE OF make, model ON lenses
BEGIN UPDATE catalog_revision SET revision = revision + 1 WHERE id = 1; END;

CREATE INDEX search_image_meta_lens ON image_meta (lens_id, image_id);
-- SQLite's lower() and the trigram tokenizer fold ASCII only, so other names are searched apart.
CREATE INDEX search_images_filename_ascii ON images (lower(filename))
  WHERE length(filename) = length(CAST(filename AS BLOB));
CREATE INDEX search_images_filename_nonascii ON images (id)
  WHERE length(filename) <> length(CAST(filename AS BLOB));

-- One row for each logical photo: the name of the file that owns it, a line feed, and the name of
-- its partner.
CREATE VIEW search_owner_document (owner_id, filename) AS
SELECT i.id, i.filename || char(10) || COALESCE(p.filename, '')
FROM images i
LEFT JOIN images direct ON direct.id = i.pair_image_id
LEFT JOIN images p ON p.id = CASE
  WHEN i.origin = 'native' AND direct.pair_image_id = i.id THEN i.pair_image_id
  ELSE (SELECT MIN(r.id) FROM images r
        WHERE r.pair_image_id = i.id AND r.source_pair_uid IS NOT NULL AND r.origin <> 'native') END
WHERE (i.origin = 'native'
       AND (direct.id IS NULL OR direct.pair_image_id IS NOT i.id OR i.id < direct.id))
   OR (i.origin <> 'native'
       AND (i.source_pair_uid IS NULL OR direct.id IS NULL
            OR i.id <> (SELECT MIN(r.id) FROM images r
                        WHERE r.pair_image_id = direct.id AND r.source_pair_uid IS NOT NULL
                          AND r.origin <> 'native')));

-- The rowid is the owner's image id.
CREATE VIRTUAL TABLE search_filename_trigram USING fts5 (
  filename, tokenize = 'trigram', detail = none, columnsize = 0
);
INSERT INTO search_filename_trigram (search_filename_trigram, rank) VALUES ('automerge', 8);
INSERT INTO search_filename_trigram (search_filename_trigram, rank) VALUES ('crisismerge', 1000);

-- While the index is not available, a build has covered the owners up to last_id.
CREATE TABLE search_index_state (
  id              INTEGER PRIMARY KEY CHECK (id = 1),
  format_version  INTEGER NOT NULL,
  available       INTEGER NOT NULL CHECK (available IN (0, 1)),
  last_id         INTEGER NOT NULL DEFAULT 0,
  source_revision INTEGER NOT NULL DEFAULT 0
);
INSERT INTO search_index_state VALUES (1, 3, 0, 0, 0);

CREATE TABLE search_filename_revision (
  id       INTEGER PRIMARY KEY CHECK (id = 1),
  revision INTEGER NOT NULL CHECK (revision >= 0)
);
INSERT INTO search_filename_revision VALUES (1, 0);

-- A procedure, as near as SQLite has one: inserting an image id here rewrites the index rows of that
-- image and of the images that point at it, as far as the index has been built.
CREATE VIEW search_filename_reindex (image_id) AS SELECT NULL WHERE 0;

CREATE TRIGGER search_filename_reindex_image INSTEAD OF INSERT ON search_filename_reindex
WHEN NEW.image_id IS NOT NULL
BEGIN
  DELETE FROM search_filename_trigram
  WHERE rowid IN (SELECT NEW.image_id UNION ALL SELECT id FROM images WHERE pair_image_id = NEW.image_id);
  INSERT INTO search_filename_trigram (rowid, filename)
  SELECT owner_id, filename FROM search_owner_document
  WHERE owner_id IN (SELECT NEW.image_id UNION ALL SELECT id FROM images WHERE pair_image_id = NEW.image_id)
    AND (SELECT available = 1 OR owner_id <= last_id FROM search_index_state WHERE id = 1);
END;

CREATE TRIGGER search_filename_insert AFTER INSERT ON images
WHEN (SELECT available = 1 OR last_id > 0 FROM search_index_state WHERE id = 1)
BEGIN
  INSERT INTO search_filename_reindex VALUES (NEW.id), (NEW.pair_image_id);
  UPDATE search_filename_revision SET revision = revision + 1 WHERE id = 1;
END;

CREATE TRIGGER search_filename_update AFTER UPDATE OF filename, pair_image_id, source_pair_uid, origin ON images
WHEN (SELECT available = 1 OR last_id > 0 FROM search_index_state WHERE id = 1)
BEGIN
  INSERT INTO search_filename_reindex VALUES (NEW.id), (NEW.pair_image_id),
                                             (NULLIF(OLD.pair_image_id, NEW.pair_image_id));
  UPDATE search_filename_revision SET revision = revision + 1 WHERE id = 1;
END;

CREATE TRIGGER search_filename_delete AFTER DELETE ON images
WHEN (SELECT available = 1 OR last_id > 0 FROM search_index_state WHERE id = 1)
BEGIN
  INSERT INTO search_filename_reindex VALUES (OLD.id), (OLD.pair_image_id);
  UPDATE search_filename_revision SET revision = revision + 1 WHERE id = 1;
END;
