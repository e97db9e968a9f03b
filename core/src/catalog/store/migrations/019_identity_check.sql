-- 'unreadable' for a photo whose fingerprint could not be taken, so that it is not tried at every
-- turn.

ALTER TABLE image_meta ADD COLUMN identity_check TEXT;
CREATE INDEX image_meta_unidentified ON image_meta (image_id) WHERE quick_fp IS NULL OR quick_fp = '';
