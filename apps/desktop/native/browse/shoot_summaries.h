#pragma once

#include <map>
#include <set>

#include "base/guarded.h"
#include "catalog/browse/shoot_list.h"
#include "native/browse/catalog_version.h"
#include "native/library/catalog_revision.h"
#include "native/library/writer.h"

namespace vorlen::browse {

// What the shoot list says of each shoot's photos, as last read, so that the list read again after
// a change sums again only the shoots that it touched and counts again only the files that it
// may have moved: a decision moves the sums of the shoots that it touched by the photos it
// decided, and any other change, by whatever connection, names the shoots and files that it
// concerns through the counters that the catalog keeps. A page that nothing touched since it was
// read is answered without reading the catalog at all.
// Its lock is taken inside the catalog's, and never held while taking that.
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
  // as they were, the photos that the edits changed, and its revisions once they are applied.
  struct Touched {
    std::size_t at = 0;
    catalog::ShootRecord record;
    catalog::ShootTally tally;
    std::vector<catalog::ImageId> edited;
    catalog::ShootRevisions revisions;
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

  // A shoot's sums, which stand while its revisions do, whatever else changed.
  struct Shoot {
    catalog::ShootTally tally;  // With the revisions that it was read at, in its summary.
    // Whether it is as the catalog was at the version held, once its edits are applied: only then
    // may an edit move it, or a page be answered from it without reading its revisions.
    bool current = false;
  };
  // The edits of a current shoot since it was summed: the photos that they changed, and the
  // shoot's revisions after them.
  struct Edits {
    std::vector<catalog::ImageId> photos;
    catalog::ShootRevisions revisions;
  };
  struct Block {
    std::int64_t revision = 0;
    std::int64_t photos = 0;
  };

  // The shoots and blocks stand by their revisions, for one opening of the catalog; the rest
  // stands for one version of it. An edit leaves the pages and the rest as they are, since it
  // changes only the photos of shoots.
  struct Held {
    std::optional<std::uint64_t> opening;
    // A catalog opened again on its drive may have lost the commits that raised the revisions.
    std::uint64_t reconnections = 0;
    std::map<std::int64_t, Shoot> shoots;  // By row id.
    std::map<std::int64_t, Edits> touched;
    std::map<std::int64_t, Block> blocks;
    std::optional<CatalogVersion> version;
    std::optional<std::int64_t> library_photo_count;
    std::map<PageKey, std::vector<catalog::ShootRecord>> pages;  // The rows of each page read.
    std::int64_t total = 0;
    std::vector<catalog::RootInfo> roots;
    std::set<std::string> awaiting_phone;
    std::uint16_t schema_version = 0;
  };

  // Keeps only what stands by its revisions.
  static void forget_version(Held& held);
  // What is held of the shoot of `record` that needs no reading, if any.
  static std::optional<catalog::ShootSummary> standing(const Held& held,
                                                       const catalog::ShootRecord& record);
  // What is held of the shoot of `record` where only photos joining or leaving it may have changed
  // it since, if anything, to follow them rather than be summed again.
  static std::optional<catalog::ShootTally> followed(const Held& held,
                                                     const catalog::ShootRecord& record);
  // The summaries of the shoots of `records` in `shoots`: those `kept`, else those `left` brought
  // to the photos that they hold now, else each summed again; the last two also in `summed`.
  static SqlResult<void> read_moved(sqlite::Connection& reader,
                                    const std::vector<catalog::ShootRecord>& records,
                                    std::vector<std::optional<catalog::ShootSummary>>& kept,
                                    std::vector<std::optional<catalog::ShootTally>>& left,
                                    std::vector<catalog::ShootSummary>& shoots,
                                    std::vector<catalog::ShootTally>& summed);
  // The library's count from its blocks, reading only those that moved since they were counted.
  static SqlResult<std::int64_t> count_photos(sqlite::Connection& reader,
                                              std::map<std::int64_t, Block>& blocks);
  static PageKey key_of(std::optional<catalog::ShootKey> after, std::uint32_t limit);
  std::optional<CatalogVersion> current_version(library::Reading& reading);
  SqlResult<void> read_rest(sqlite::Connection& reader, Page& page);

  library::CatalogState& catalog_;
  const library::CatalogRevision& revision_;
  Guarded<Held> held_;
};

}  // namespace vorlen::browse
