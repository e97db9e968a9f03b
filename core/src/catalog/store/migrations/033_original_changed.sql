-- When Vorlen found that another program had changed the file since the catalog took it in, in
-- milliseconds since 1970; NULL while it is as taken in. Its previews are made again then, and
-- their addresses carry how often that was, since the window keeps a picture by its address.

ALTER TABLE images ADD COLUMN original_changed_at INTEGER;
ALTER TABLE images ADD COLUMN preview_revision INTEGER NOT NULL DEFAULT 0;
