-- Why a photo went missing, where that is more than "its file is not there": 'link' when a folder on
-- its path was replaced by a link, as after a year is moved to another drive and linked back, which
-- the library does not follow. Read only while `missing_since` is set; marking a photo missing
-- writes both.

ALTER TABLE images ADD COLUMN missing_reason TEXT CHECK (missing_reason = 'link');
