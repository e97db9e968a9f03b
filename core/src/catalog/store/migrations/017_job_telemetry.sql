-- What has been reported about a job, so that a restart neither repeats nor loses a report.

ALTER TABLE import_jobs ADD COLUMN telemetry TEXT
  CHECK (telemetry IS NULL OR (length(telemetry) <= 2048 AND json_valid(telemetry)));
ALTER TABLE handoff_jobs ADD COLUMN telemetry TEXT
  CHECK (telemetry IS NULL OR (length(telemetry) <= 2048 AND json_valid(telemetry)));
