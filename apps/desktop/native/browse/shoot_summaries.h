#pragma once

#include <map>

#include "base/guarded.h"
#include "catalog/browse/shoot_list.h"
#include "native/browse/catalog_version.h"
#include "native/library/catalog_revision.h"
#include "native/library/writer.h"

namespace vorlen::browse {

// What the shoot list says of each shoot's photos, as last read, so that the list read again
// after a decision sums only the shoots that the decision touched rather than the whole library.
// What it holds is used only while the catalog is as it was then, or changed since only by edits
// that it was told of. Its lock is taken inside the catalog's, and never held while taking that.
class ShootSummaries {
 public:
  ShootSummaries(library::CatalogState& catalog, const library::CatalogRevision& revision)
      : catalog_(catalog), revision_(revision) {}

  struct Page {
    std::vector<catalog::ShootSummary> shoots;
    std::int64_t total = 0;
    std::int64_t library_photo_count = 0;
  };

  // A page of the shoot list, read on `reading`, in the read transaction that the caller has
  // begun and not yet read in.
  SqlResult<Page> page(library::Reading& reading, std::optional<catalog::ShootKey> after,
                       std::uint32_t limit);

  // Forgets the shoots of photos whose rows were just changed and published, and keeps the rest.
  // Holds nothing from then on if it was behind. The caller holds the catalog's lock.
  void apply_edit(sqlite::Connection& writer, std::uint64_t revision_before,
                  catalog::ImageIds logical_ids);

 private:
  struct Held {
    std::optional<CatalogVersion> version;
    std::map<std::int64_t, catalog::ShootSummary> shoots;  // By row id.
    std::optional<std::int64_t> library_photo_count;
  };

  std::optional<CatalogVersion> current_version(library::Reading& reading);

  library::CatalogState& catalog_;
  const library::CatalogRevision& revision_;
  Guarded<Held> held_;
};

}  // namespace vorlen::browse
