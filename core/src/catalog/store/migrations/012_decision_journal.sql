-- Which photos changed their decision, each at the sequence number of its latest change. A cull
-- pass reads only what lies beyond its cursor, which it takes from sqlite_sequence.

CREATE TABLE pass_decision_changes (
  seq      INTEGER PRIMARY KEY AUTOINCREMENT,
  image_id INTEGER NOT NULL UNIQUE REFERENCES images (id) ON DELETE CASCADE
);

-- Not INSERT OR REPLACE: the conflict clause of the statement that fires a trigger overrides it.
CREATE TRIGGER pass_decision_changed AFTER UPDATE OF cull ON images
WHEN OLD.cull IS NOT NEW.cull
BEGIN
  DELETE FROM pass_decision_changes WHERE image_id = NEW.id;
  INSERT INTO pass_decision_changes (image_id) VALUES (NEW.id);
END;
