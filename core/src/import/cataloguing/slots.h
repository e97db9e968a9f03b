#pragma once

#include <span>
#include <vector>

#include "base/sqlite/connection.h"
#include "import/cataloguing/new_file.h"
#include "import/error.h"

namespace vorlen::import {

struct ExistingPhoto {
  std::string rel;
  std::string key;
  std::string uid;
};

// A batch's candidates, by whether the catalog has a row at their path.
struct Slots {
  std::vector<Candidate> new_files;
  std::vector<ExistingPhoto> existing;
  std::uint64_t restored = 0;
};

// A row that was marked missing is marked present again, and counts as restored.
ImportResult<Slots> look_up_slots(sqlite::Connection& db, std::int64_t root_id,
                                  std::span<const Candidate> candidates);

}  // namespace vorlen::import
