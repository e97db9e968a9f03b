#pragma once

#include <functional>
#include <map>

#include "base/guarded.h"
#include "catalog/edits/bursts/burst.h"
#include "catalog/store/catalog_connection.h"
#include "catalog/store/grouping_revision.h"

namespace vorlen::catalog::bursts {

struct BurstStoreError {
  enum class Kind { sql, no_catalog, shoot_not_found, conflict };

  Kind kind;
  std::string message;

  BurstStoreError(Kind kind) : kind(kind) {}
  BurstStoreError(const sqlite::Error& error) : kind(Kind::sql), message(error.message) {}
};

template <class T>
using BurstResult = Result<T, BurstStoreError>;

// Lends the open catalog's writer for one short step, or fails with `no_catalog`.
using WriterStep = std::function<BurstResult<void>(CatalogConnection&)>;
using WriterSlot = std::function<BurstResult<void>(const WriterStep&)>;

// The shoot's bursts as they are stored, read without holding up the writer.
BurstResult<std::vector<Burst>> list_with_reader(const WriterSlot& writer,
                                                 std::string_view shoot_uid);

// Regroups shoots, one at a time, and remembers enough to skip those that have not changed.
class BurstRebuilder {
 public:
  // Answers the bursts as they then are. The writer is held only in short steps, and readers never
  // see half of the result. `conflict` when the photos would not stop changing.
  BurstResult<std::vector<Burst>> rebuild_with_reader(const WriterSlot& writer,
                                                      const std::string& shoot_uid);

 private:
  class Attempt;

  // What the stored groups of a shoot were made from.
  struct Built {
    GroupingRevision revision;
    std::int64_t data_version = 0;  // Tells of writes that the writer's revision cannot see.
    std::string fingerprint;
    std::size_t group_count = 0;
  };

  // By catalog file and shoot.
  Guarded<std::map<std::pair<std::string, std::string>, Built>> built_;
};

}  // namespace vorlen::catalog::bursts
