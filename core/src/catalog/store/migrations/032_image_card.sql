-- The card that a copied file came from, with the file, since the job that copied it is pruned in
-- time: its volume's UUID where the card has one, which holds in any reader slot, and otherwise
-- the identity of its folder as the job knew it. RAW and JPEG files pair only on one card.

ALTER TABLE images ADD COLUMN card TEXT;

UPDATE images
SET card = (SELECT COALESCE(json_extract(j.source_identity, '$.root.volume'),
                            json_extract(j.source_identity, '$.root'))
            FROM import_jobs j WHERE j.id = images.import_job_id AND j.mode = 'copy')
WHERE import_job_id IS NOT NULL;
