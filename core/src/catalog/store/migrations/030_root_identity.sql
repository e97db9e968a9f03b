-- The root's folder as it is known again after its drive mounts at another path: the volume and the
-- folder's node, as the JSON of a source identity. A volume alone can't name a root, since one
-- drive may hold several. NULL for a root added before, or whose folder could not be looked at.

ALTER TABLE roots ADD COLUMN identity TEXT CHECK (identity IS NULL OR json_valid(identity));
