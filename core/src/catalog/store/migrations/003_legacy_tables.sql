-- What a library converted from version 1.3 carries along.

CREATE TABLE roots_provenance (
  root_id INTEGER PRIMARY KEY REFERENCES roots (id) ON DELETE CASCADE
);

-- References of the old library that pointed at nothing, and the uid each was given.
CREATE TABLE upgrade_dangling_refs (
  target_table TEXT NOT NULL,
  fake_id      INTEGER NOT NULL,
  uid          TEXT NOT NULL,
  PRIMARY KEY (target_table, fake_id)
) WITHOUT ROWID;

-- Settings and browser storage of the old application.
CREATE TABLE legacy_storage (
  store   TEXT NOT NULL,
  key     TEXT NOT NULL,
  present INTEGER NOT NULL DEFAULT 1 CHECK (present IN (0, 1)),
  value,
  PRIMARY KEY (store, key)
) WITHOUT ROWID;
