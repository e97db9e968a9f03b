#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/sqlite/connection.h"
#include "files/dir.h"
#include "import/error.h"

// The shoots that a folder under a library root would make. Listing needs only the disk and
// proposing only the catalog, so that a slow drive never holds up the catalog.
namespace vorlen::import {

struct SourcePlan;

struct ProposalListing {
  std::string folder;
  std::vector<std::string> subfolders;  // Those that an import would enter, in byte order.
  bool holds_photos = false;            // Directly, that is.
};

struct ProposedShoot {
  std::string key;
  std::optional<std::string> name;           // Nothing when the folder's name is blank.
  std::optional<std::uint64_t> photo_count;  // Already in the catalog; nothing for none.
};

ImportResult<ProposalListing> list_for_proposal(const files::Dir& root, std::string_view subfolder);
// The subfolders that a source's walk found photos in: those that importing it by folder makes
// shoots of, where an empty one or one of other files makes none.
ImportResult<ProposalListing> listing_of(const SourcePlan& plan);

// One shoot for the whole folder. `with_dates` adds the days of its catalogued photos to the name.
ImportResult<ProposedShoot> propose_for_folder(sqlite::Connection& db, std::int64_t root_id,
                                               std::string_view subfolder, bool with_dates);
// One for the photos that lie in the folder itself, if any do, then one for each subfolder.
ImportResult<std::vector<ProposedShoot>> propose_per_subfolder_listed(
    sqlite::Connection& db, std::int64_t root_id, const ProposalListing& listing, bool with_dates);

// The same for a folder outside the library, once it is added as a root labelled `label`: nothing
// of it is catalogued yet, so there are neither counts nor dates.
ProposedShoot propose_for_new_root(std::string_view label);
std::vector<ProposedShoot> propose_per_subfolder_of_new_root(std::string_view label,
                                                             const ProposalListing& listing);

// The rows that the catalog has under a folder, missing files included.
ImportResult<std::uint64_t> catalogued_under(sqlite::Connection& db, std::int64_t root_id,
                                             std::string_view subfolder);

// The shoot that holds more than half of the photos catalogued under a folder, if one does: the
// one that the folder's new photos go to, by default, when the folder is chosen again.
ImportResult<std::optional<std::string>> shoot_holding(sqlite::Connection& db, std::int64_t root_id,
                                                       std::string_view subfolder);

}  // namespace vorlen::import
