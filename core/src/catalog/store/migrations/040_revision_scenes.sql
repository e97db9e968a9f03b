-- The catalog's revision rises with the scenes too, which head the grid's sections, so that a
-- layout of the grid kept beside the catalog is known to be out of date by its revision alone.

CREATE TRIGGER catalog_revision_scenes_insert AFTER INSERT ON scenes
BEGIN UPDATE catalog_revision SET revision = revision + 1 WHERE id = 1; END;
CREATE TRIGGER catalog_revision_scenes_delete AFTER DELETE ON scenes
BEGIN UPDATE catalog_revision SET revision = revision + 1 WHERE id = 1; END;
CREATE TRIGGER catalog_revision_scenes_update AFTER UPDATE OF name, uid, shoot_id ON scenes
BEGIN UPDATE catalog_revision SET revision = revision + 1 WHERE id = 1; END;

CREATE TRIGGER catalog_revision_shoot_images_scene AFTER UPDATE OF scene_id ON shoot_images
WHEN OLD.scene_id IS NOT NEW.scene_id
BEGIN UPDATE catalog_revision SET revision = revision + 1 WHERE id = 1; END;
