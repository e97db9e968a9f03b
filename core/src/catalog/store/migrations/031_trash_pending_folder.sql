-- The folder that a file is to be moved out of, as the JSON of a source identity, so that the
-- next opening knows it again on a drive that was given another device number, and keeps the note
-- while it is not there. A note written before has none, and is judged by `device` as it was.

ALTER TABLE trash_pending ADD COLUMN folder TEXT CHECK (folder IS NULL OR json_valid(folder));
