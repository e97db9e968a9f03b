#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/sqlite/connection.h"
#include "import/exif/normalize.h"

namespace vorlen::import {

// The rows of `cameras` or of `lenses` by make and model, made on first sight.
class GearIds {
 public:
  static GearIds cameras() { return GearIds("cameras"); }
  static GearIds lenses() { return GearIds("lenses"); }

  // Nothing when neither make nor model is known.
  SqlResult<std::optional<std::int64_t>> name_id(sqlite::Connection& db, const GearName& name);
  // For after a rollback, which may have taken remembered rows with it.
  void forget() { ids_.clear(); }

 private:
  explicit GearIds(std::string_view table) : table_(table) {}

  SqlResult<std::int64_t> find_or_insert(sqlite::Connection& db, const GearName& name) const;

  std::string_view table_;
  std::map<GearName, std::int64_t> ids_;
};

}  // namespace vorlen::import
