-- How far culling has come in each shoot, and the order of the shoot list.

ALTER TABLE shoots ADD COLUMN cull_passes INTEGER NOT NULL DEFAULT 0;
ALTER TABLE shoots ADD COLUMN cull_skipped INTEGER NOT NULL DEFAULT 0 CHECK (cull_skipped IN (0, 1));
ALTER TABLE shoots ADD COLUMN cull_activity_at TEXT;
-- The latest of created_at, updated_at and cull_activity_at, in seconds since the epoch.
ALTER TABLE shoots ADD COLUMN activity INTEGER NOT NULL DEFAULT 0;
CREATE INDEX shoots_activity ON shoots (activity DESC, id DESC);

CREATE TRIGGER shoots_activity_update
AFTER UPDATE OF created_at, updated_at, cull_activity_at ON shoots
BEGIN
  UPDATE shoots
  SET activity = max(COALESCE(unixepoch(NEW.created_at), 0),
                     COALESCE(unixepoch(NEW.updated_at), 0),
                     COALESCE(unixepoch(NEW.cull_activity_at), 0))
  WHERE id = NEW.id;
END;

-- Rewriting a time stamp with itself leaves the formula to the trigger above.
CREATE TRIGGER shoots_activity_insert AFTER INSERT ON shoots
BEGIN
  UPDATE shoots SET created_at = created_at WHERE id = NEW.id;
END;

UPDATE shoots SET created_at = created_at;
