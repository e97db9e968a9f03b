-- Whether the photo's row was set aside because another file took its place at its path, as in a
-- folder that was emptied and filled again: its decision and previews stay, and no file is its
-- original until it is located again. Its path is kept out of reach of the new file, so that no
-- walk or copy names it, but every reader asks this column, not the path.

ALTER TABLE images ADD COLUMN set_aside INTEGER NOT NULL DEFAULT 0;

-- Rows set aside before the column was there have the only paths with an empty folder name.
UPDATE images SET set_aside = 1 WHERE instr(rel_path, '//replaced-') > 0;
