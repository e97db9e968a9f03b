/*
 * Reads the numbers that tell one state of a catalog from another, and compares two such readings.
 */
#include "native/browse/catalog_version.h"

namespace vorlen::browse {

SqlResult<CatalogVersion> CatalogVersion::read(sqlite::Connection& writer, std::uint64_t opening,
                                               const library::CatalogRevision& revision) {
  const auto data_version = TRY(writer.one<std::int64_t>("PRAGMA data_version"));
  return CatalogVersion{opening, revision.get(), writer.total_changes(), data_version};
}

bool CatalogVersion::follows_only_edit(const CatalogVersion& held,
                                       std::uint64_t revision_before) const {
  // With `revision_before` 7, `held` must be at 7 and this at 8; 9 would mean a further edit.
  // `total_changes` is not compared, since the edit's own writes move it.
  return held.revision == revision_before && revision == revision_before + 1 &&
         opening == held.opening && data_version == held.data_version;
}

}  // namespace vorlen::browse
