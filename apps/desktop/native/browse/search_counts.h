#pragma once

#include <array>

#include "base/guarded.h"
#include "catalog/search/pages.h"

namespace vorlen::browse {

// How many photos of the latest search have each decision, kept with the photos that it finds, so
// that after a decision the counts follow it rather than count the search again, as the grid
// does. What is held stands for one revision of one catalog: an edit that it is told of brings it
// to the next, and any other change leaves it behind, to be counted anew. Its lock is taken inside
// the catalog's, and never held while taking that.
class SearchCounts {
 public:
  // The catalog as it was just before an edit, read on the writer under the catalog's lock.
  struct Mark {
    std::int64_t revision = 0;
    std::int64_t data_version = 0;
  };

  // What `catalog::search::count` answers, on a reader at the query's revision.
  catalog::search::Searched<std::int64_t> count(sqlite::Connection& reader,
                                                const catalog::search::QueryDescriptor& query);

  // None while nothing is held, which no edit can then bring up to date.
  std::optional<Mark> before_edit(sqlite::Connection& writer);
  // Moves the counts by the decisions of the photos that an edit just changed, if nothing else
  // changed the catalog since `before`; else forgets them. The caller holds the catalog's lock.
  void apply_edit(sqlite::Connection& writer, const std::optional<Mark>& before,
                  catalog::ImageIds logical_ids);
  // For a library that was opened: what was held was of another.
  void forget();

 private:
  // The photos that one search finds whatever their decision.
  struct Held {
    std::string search;
    std::int64_t revision = 0;
    std::vector<catalog::ImageId> ids;  // In order.
    std::vector<catalog::CullState> culls;
    std::array<std::int64_t, 4> counts{};
  };
  struct State {
    std::optional<Held> held;
    // A search and revision that a count is reading the photos of; the others count as before.
    std::optional<std::pair<std::string, std::int64_t>> reading;
  };

  static std::optional<Mark> mark(sqlite::Connection& writer);

  Guarded<State> state_;
};

}  // namespace vorlen::browse
