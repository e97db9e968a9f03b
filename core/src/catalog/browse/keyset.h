#pragma once

#include <fmt/core.h>

#include <optional>
#include <string>
#include <vector>

#include "catalog/store/logical_photo.h"

// Paging newest first: by capture time, then by id, with undated rows last.
namespace vorlen::catalog {

// The last row that was seen. A page continues strictly after it, whatever has changed since.
struct ImageKey {
  std::optional<std::int64_t> capture_ts;
  ImageId id = 0;
};

// `select` reads `images i` and ends in a WHERE clause that may use ?1 and, from ?5 on, `more`.
// With `by_index` off the order is left to a sort, for a `select` that finds few rows by itself.
template <class Row, class First, class... More>
SqlResult<std::vector<Row>> keyset_page(sqlite::Connection& db, std::string_view select,
                                        bool by_index, const std::optional<ImageKey>& after,
                                        std::uint32_t limit, const First& first,
                                        const More&... more) {
  // What follows a key is read in stretches, because an index can seek each but not their OR.
  std::vector<std::string_view> stretches = {after ? "{0}capture_ts IS ?2 AND {0}id < ?3" : "1"};
  if (after && after->capture_ts) {
    stretches.insert(stretches.end(), {"{0}capture_ts < ?2", "{0}capture_ts IS NULL"});
  }
  const std::string_view row = by_index ? "i." : "+i.";
  const ImageKey key = after.value_or(ImageKey());
  std::vector<Row> rows;
  for (const std::string_view stretch : stretches) {
    if (rows.size() == limit) break;
    const std::string sql =
        fmt::format("{0} AND {1} ORDER BY {2}capture_ts DESC, i.id DESC LIMIT ?4", select,
                    fmt::format(fmt::runtime(stretch), row), row);
    TRY(db.each<Row>(
        sql, [&](Row&& found) { rows.push_back(std::move(found)); }, first, key.capture_ts, key.id,
        limit - rows.size(), more...));
  }
  return rows;
}

}  // namespace vorlen::catalog
