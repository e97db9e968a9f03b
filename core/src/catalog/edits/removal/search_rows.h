#pragma once

#include <vector>

#include "catalog/edits/selection.h"

// The search indexes of photos whose rows come and go many at a time.
//
// The catalog's triggers keep the index of file names as each row changes, and write a pair's entry
// again for each of its files and for each file that points at it. Work that deletes or brings back
// many rows at once holds that off and writes each photo's entry once, at the end.
namespace vorlen::catalog {

class NameIndexHold {
 public:
  // Before the rows change, in the transaction that changes them: `files` are those that go or
  // come back.
  static SqlResult<NameIndexHold> begin(sqlite::Connection& db, std::span<const ImageRef> files);
  // After they changed, in the same transaction: writes the entries of every photo that the files
  // belonged to or belong to now, as the triggers would have.
  SqlResult<void> finish(sqlite::Connection& db) &&;

 private:
  struct Held {
    bool available = false;
    std::int64_t last_id = 0;
  };

  std::vector<ImageId> ids_;
  std::vector<ImageId> neighbours_;  // The files that they pointed at, or that pointed at them.
  std::optional<Held> held_;         // Nothing while there is no index to keep.
};

// The full-text rows of files that came back, which start with their file name alone.
SqlResult<void> restore_search_rows_in(sqlite::Connection& db, std::span<const ImageRef> files);

}  // namespace vorlen::catalog
