-- One row for each finished cull pass, so that finishing a pass twice counts once.

CREATE TABLE cull_pass_completions (
  pass_uid     TEXT PRIMARY KEY,
  shoot_id     INTEGER NOT NULL REFERENCES shoots (id) ON DELETE CASCADE,
  completed_at TEXT NOT NULL
) WITHOUT ROWID;
