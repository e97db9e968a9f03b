#pragma once

#include <array>
#include <deque>
#include <mutex>

#include "base/guarded.h"
#include "catalog/search/pages.h"
#include "catalog/store/cull_state.h"

namespace vorlen::browse {

// How many photos of the latest search have each decision, kept with the photos that it finds, so
// that after decisions the counts follow them rather than count the search again, as the grid
// does. What is held stands for one revision of one catalog. The edits that it is told of are
// noted, and bring it up to a later revision when nothing else came between; any other change
// leaves it behind, to be counted anew. Its lock is taken inside the catalog's, and never held
// while taking that or while reading.
class SearchCounts {
 public:
  // The catalog as it was just before an edit, read on the writer under the catalog's lock.
  struct Mark {
    std::int64_t revision = 0;
    std::int64_t data_version = 0;
  };

  // What `catalog::search::count` answers, on a reader at the query's revision, if what is held
  // for the query's search can be brought up to that revision; none otherwise.
  catalog::search::Searched<std::optional<std::int64_t>> held_count(
      sqlite::Connection& reader, const catalog::search::QueryDescriptor& query);
  // What `catalog::search::count` answers, from what is held where it can be, on a reader at the
  // query's revision.
  catalog::search::Searched<std::int64_t> count(sqlite::Connection& reader,
                                                const catalog::search::QueryDescriptor& query);
  // Reads the photos that the query's search finds, with their decisions, in one read of its own
  // at whatever revision the catalog has reached, and holds them, unless what is held for that
  // search can still be brought up to the query's revision. One build runs at a time, so that the
  // counts of each decision, asked for together, share one.
  catalog::search::Searched<void> build(sqlite::Connection& reader,
                                        const catalog::search::QueryDescriptor& query);

  // None while nothing is held.
  std::optional<Mark> before_edit(sqlite::Connection& writer);
  // Notes the photos whose decisions an edit may just have changed, if nothing else changed the
  // catalog since `before`. The caller holds the catalog's lock.
  void after_edit(sqlite::Connection& writer, const std::optional<Mark>& before,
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
  // From one revision to the next, only these photos' decisions changed.
  struct Edit {
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::vector<catalog::ImageId> ids;
  };
  struct State {
    std::optional<Held> held;
    std::string path;        // Of the catalog of the edits.
    std::deque<Edit> edits;  // The latest, oldest first.
  };

  // The photos of `held` whose decisions the edits from its revision up to `revision` may have
  // changed, or none if some change between them was not one of those edits.
  static std::optional<std::vector<catalog::ImageId>> changed_since(const State& state,
                                                                    const Held& held,
                                                                    std::int64_t revision);
  // Brings what is held up to the query's revision, if the edits since allow it.
  catalog::search::Searched<bool> catch_up(sqlite::Connection& reader, const std::string& search,
                                           std::int64_t revision);
  static std::optional<Mark> mark(sqlite::Connection& writer);

  std::mutex building_;
  Guarded<State> state_;
};

}  // namespace vorlen::browse
