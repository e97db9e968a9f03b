-- Groups of photos are derived and can be rebuilt. The frame that the photographer chose as a
-- group's best is not, so it is kept apart and matched to the groups again.

-- A row with a negative algo_version is no group but a marker of the rebuild.
CREATE TABLE image_groups (
  id           INTEGER PRIMARY KEY,
  shoot_id     INTEGER NOT NULL REFERENCES shoots (id) ON DELETE CASCADE,
  kind         TEXT NOT NULL CHECK (kind IN ('burst', 'similar', 'duplicate')),
  algo_version INTEGER NOT NULL
);
CREATE INDEX image_groups_shoot ON image_groups (shoot_id, kind, algo_version);

CREATE TABLE image_group_members (
  group_id INTEGER NOT NULL REFERENCES image_groups (id) ON DELETE CASCADE,
  image_id INTEGER NOT NULL REFERENCES images (id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  PRIMARY KEY (group_id, image_id)
) WITHOUT ROWID;
CREATE INDEX image_group_members_image ON image_group_members (image_id);

CREATE TABLE group_best_choices (
  id                    INTEGER PRIMARY KEY,
  uid                   TEXT NOT NULL UNIQUE,
  shoot_id              INTEGER REFERENCES shoots (id) ON DELETE CASCADE,
  source_shoot_id       INTEGER,  -- the shoot's id in version 1.3
  group_kind            TEXT NOT NULL,
  source_best_image_uid TEXT,
  image_id              INTEGER REFERENCES images (id) ON DELETE SET NULL,
  members_json          TEXT NOT NULL CHECK (json_valid(members_json)),
  group_created_at      TEXT,
  chosen_at             TEXT
);
CREATE INDEX group_best_choices_shoot ON group_best_choices (shoot_id, group_kind);
