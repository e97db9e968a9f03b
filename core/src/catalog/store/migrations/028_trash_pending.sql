-- The files that a move to the Trash is about to move, written before any of them moves. A row
-- that is still here when the library next opens belongs to a move that was cut off: a photo all
-- of whose files have gone from their places then leaves the catalog, as the move would have done.

CREATE TABLE trash_pending (
  image_id INTEGER PRIMARY KEY REFERENCES images (id) ON DELETE CASCADE,
  photo_id INTEGER NOT NULL,  -- The photo's owner, so that its files are judged together.
  path     TEXT NOT NULL,     -- Where the file was when it was checked, without links.
  device   INTEGER NOT NULL   -- Of the file, and so of the folder that it was moved out of.
) WITHOUT ROWID;
