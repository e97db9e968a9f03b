-- Two counters by which a cull pass learns that a shoot's photos, or their decisions, changed.

ALTER TABLE shoots ADD COLUMN membership_rev INTEGER NOT NULL DEFAULT 0;
ALTER TABLE shoots ADD COLUMN decision_rev INTEGER NOT NULL DEFAULT 0;

-- A row says that the open transaction has already raised this shoot's membership_rev, which spares
-- a bulk insert one update for each photo.
CREATE TABLE shoot_membership_batch (
  shoot_id INTEGER PRIMARY KEY REFERENCES shoots (id) ON DELETE CASCADE
) WITHOUT ROWID;

CREATE TRIGGER shoot_images_membership_insert AFTER INSERT ON shoot_images
WHEN NOT EXISTS (SELECT 1 FROM shoot_membership_batch WHERE shoot_id = NEW.shoot_id)
BEGIN
  UPDATE shoots SET membership_rev = membership_rev + 1 WHERE id = NEW.shoot_id;
END;

CREATE TRIGGER shoot_images_membership_delete AFTER DELETE ON shoot_images
BEGIN
  UPDATE shoots SET membership_rev = membership_rev + 1 WHERE id = OLD.shoot_id;
END;

CREATE TRIGGER shoot_images_membership_update AFTER UPDATE ON shoot_images
BEGIN
  UPDATE shoots SET membership_rev = membership_rev + 1 WHERE id IN (OLD.shoot_id, NEW.shoot_id);
END;

-- Pairing changes which logical photos a shoot holds, though no membership row moves.
CREATE TRIGGER images_pairing AFTER UPDATE OF pair_image_id ON images
WHEN OLD.pair_image_id IS NOT NEW.pair_image_id
BEGIN
  UPDATE shoots SET membership_rev = membership_rev + 1
  WHERE id IN (SELECT shoot_id FROM shoot_images
               WHERE image_id IN (NEW.id, OLD.pair_image_id, NEW.pair_image_id));
END;

-- Photos that point at the deleted one lose their link, which images_pairing counts. This covers
-- the photo that the deleted one pointed at, unless it pointed back.
CREATE TRIGGER images_paired_delete BEFORE DELETE ON images
WHEN OLD.pair_image_id IS NOT NULL
  AND NOT EXISTS (SELECT 1 FROM images WHERE id = OLD.pair_image_id AND pair_image_id = OLD.id)
BEGIN
  UPDATE shoots SET membership_rev = membership_rev + 1
  WHERE id IN (SELECT shoot_id FROM shoot_images WHERE image_id = OLD.pair_image_id);
END;

CREATE TRIGGER images_decision AFTER UPDATE OF cull ON images
WHEN OLD.cull IS NOT NEW.cull
BEGIN
  UPDATE shoots SET decision_rev = decision_rev + 1
  WHERE id IN (SELECT shoot_id FROM shoot_images WHERE image_id = NEW.id
               UNION ALL
               SELECT shoot_id FROM shoot_images WHERE image_id = NEW.pair_image_id
               UNION ALL
               SELECT m.shoot_id FROM images r CROSS JOIN shoot_images m ON m.image_id = r.id
               WHERE r.pair_image_id = NEW.id);
END;
