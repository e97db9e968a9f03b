-- An index on every referring column that lacks one. Without it, deleting one photo, shoot or job
-- scans the whole of each table that might refer to it.

CREATE INDEX images_import_folder ON images (import_folder_id) WHERE import_folder_id IS NOT NULL;
CREATE INDEX images_import_job ON images (import_job_id) WHERE import_job_id IS NOT NULL;
CREATE INDEX image_tags_tag ON image_tags (tag_id);
CREATE INDEX import_folders_root ON import_folders (root_id);
CREATE INDEX export_crops_preset ON export_crops (preset_id);

CREATE INDEX shoots_cover ON shoots (cover_image_id) WHERE cover_image_id IS NOT NULL;
CREATE INDEX scenes_shoot ON scenes (shoot_id);
CREATE INDEX shoot_images_scene ON shoot_images (scene_id) WHERE scene_id IS NOT NULL;
CREATE INDEX cull_pass_completions_shoot ON cull_pass_completions (shoot_id);
CREATE INDEX group_best_choices_image ON group_best_choices (image_id);

CREATE INDEX import_jobs_source_root ON import_jobs (source_root_id);
CREATE INDEX import_jobs_dest_root ON import_jobs (dest_root_id);
CREATE INDEX import_files_duplicate ON import_files (duplicate_image_id)
  WHERE duplicate_image_id IS NOT NULL;

CREATE INDEX handoff_outputs_preset ON handoff_outputs (preset_uid, preset_version)
  WHERE preset_uid IS NOT NULL;

CREATE INDEX sync_renditions_photo ON sync_renditions (photo_uid);
CREATE INDEX sync_missing_originals_photo ON sync_missing_originals (photo_uid);
CREATE INDEX card_decisions_matched ON card_decisions (matched_photo_uid)
  WHERE matched_photo_uid IS NOT NULL;
