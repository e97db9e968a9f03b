-- The net changes made to a converted library, in the vocabulary of version 1.3.

CREATE TABLE change_log (
  seq          INTEGER PRIMARY KEY AUTOINCREMENT,
  kind         TEXT NOT NULL CHECK (kind IN ('field', 'entity_add', 'set_add', 'set_remove', 'pair')),
  entity       TEXT NOT NULL,
  entity_key   TEXT NOT NULL CHECK (json_valid(entity_key) AND json_type(entity_key) = 'array'),
  field        TEXT,
  before_value TEXT CHECK (before_value IS NULL OR json_valid(before_value)),
  after_value  TEXT CHECK (after_value IS NULL OR json_valid(after_value)),
  logged_at    TEXT NOT NULL,
  CHECK ((kind = 'field') = (field IS NOT NULL)),
  CHECK ((before_value IS NOT NULL) = (kind IN ('field', 'pair', 'set_remove'))),
  CHECK ((after_value IS NOT NULL) = (kind <> 'set_remove'))
);
CREATE INDEX change_log_target ON change_log (entity, entity_key, field);
