#pragma once

#include <map>
#include <set>

#include "base/guarded.h"
#include "catalog/browse/shoot_list.h"
#include "native/browse/catalog_version.h"
#include "native/library/catalog_revision.h"
#include "native/library/writer.h"

namespace vorlen::browse {

// What the shoot list says of each shoot's photos, as last read, so that the list read again
// after a decision moves the sums of the shoots that the decision touched by the photos it
// decided, rather than summing the whole library or even those shoots again, and a page whose
// shoots no decision touched is answered without reading the catalog at all.
// What it holds is used only while the catalog is as it was then, or changed since only by edits
// that it was told of. Its lock is taken inside the catalog's, and never held while taking that.
class ShootSummaries {
 public:
  ShootSummaries(library::CatalogState& catalog, const library::CatalogRevision& revision)
      : catalog_(catalog), revision_(revision) {}

  // A page of the list, and what the list needs besides to tell where each shoot's photos are.
  struct Page {
    std::vector<catalog::ShootSummary> shoots;
    std::int64_t total = 0;
    std::int64_t library_photo_count = 0;
    std::vector<catalog::RootInfo> roots;
    std::set<std::string> awaiting_phone;  // The shoots of the page whose phone originals wait.
    std::uint16_t schema_version = 0;      // 0 where it could not be read.
  };

  // A shoot that edits touched since it was summed: where it stands in the page, its row, its sums
  // as they were, and the photos that the edits changed.
  struct Touched {
    std::size_t at = 0;
    catalog::ShootRecord record;
    catalog::ShootTally tally;
    std::vector<catalog::ImageId> edited;
  };
  // A page as it was last read, less the summaries of the shoots that edits touched since.
  struct Kept {
    Page page;
    std::vector<Touched> touched;
    CatalogVersion version;
  };

  // The page as it was last read, if nothing but the edits it was told of changed the catalog
  // since; none otherwise.
  std::optional<Kept> held_page(std::optional<catalog::ShootKey> after, std::uint32_t limit);
  // Moves the sums of the shoots of `kept` that edits touched by the photos that they changed, read
  // on `reading`, in the read transaction that the caller has begun and not yet read in. None if
  // the catalog changed otherwise meanwhile.
  SqlResult<std::optional<Page>> complete(library::Reading& reading, Kept kept);

  // A page of the shoot list, read on `reading`, in the read transaction that the caller has
  // begun and not yet read in.
  SqlResult<Page> page(library::Reading& reading, std::optional<catalog::ShootKey> after,
                       std::uint32_t limit);

  // Marks the shoots of photos whose rows were just changed and published, to be summed again.
  // Holds nothing from then on if it was behind. The caller holds the catalog's lock.
  void apply_edit(sqlite::Connection& writer, std::uint64_t revision_before,
                  catalog::ImageIds logical_ids);

 private:
  using PageKey = std::pair<std::optional<std::pair<std::int64_t, std::int64_t>>, std::uint32_t>;

  // All that is held stands for one version of the catalog. An edit leaves the pages and the
  // rest as they are, since it changes only the photos of shoots.
  struct Held {
    std::optional<CatalogVersion> version;
    std::map<std::int64_t, catalog::ShootTally> shoots;  // By row id.
    // Of those, the shoots whose photos edits changed since, with the photos that they changed.
    std::map<std::int64_t, std::vector<catalog::ImageId>> touched;
    std::optional<std::int64_t> library_photo_count;
    std::map<PageKey, std::vector<catalog::ShootRecord>> pages;  // The rows of each page read.
    std::int64_t total = 0;
    std::vector<catalog::RootInfo> roots;
    std::set<std::string> awaiting_phone;
    std::uint16_t schema_version = 0;
  };

  static PageKey key_of(std::optional<catalog::ShootKey> after, std::uint32_t limit);
  std::optional<CatalogVersion> current_version(library::Reading& reading);
  SqlResult<void> read_rest(sqlite::Connection& reader, Page& page);

  library::CatalogState& catalog_;
  const library::CatalogRevision& revision_;
  Guarded<Held> held_;
};

}  // namespace vorlen::browse
