#include "native/browse/search_counts.h"

#include <algorithm>

#include "catalog/search/revision.h"

namespace vorlen::browse {
namespace {

namespace search = catalog::search;
using catalog::CullState;

// What a search looks for in a catalog, less its decision and whatever only orders or counts it.
std::string search_of(const sqlite::Connection& db, search::QueryDescriptor query) {
  query.text.clear();
  query.hints.clear();
  query.cull_effective.reset();
  query.hide_rejects = false;
  query.sort = search::SearchSort::relevance;
  query.catalog_revision = 0;
  query.generation = 0;
  return db.path() + '\n' + json::write(query);
}

std::size_t slot(CullState cull) {
  return static_cast<std::size_t>(cull);
}

}  // namespace

search::Searched<std::int64_t> SearchCounts::count(sqlite::Connection& reader,
                                                   const search::QueryDescriptor& query) {
  if (!query.cull_effective) return search::count(reader, query);
  const std::int64_t revision = query.catalog_revision.value;
  TRY(search::require_revision(reader, revision));
  const std::pair<std::string, std::int64_t> wanted{search_of(reader, query), revision};
  {
    const auto state = state_.lock();
    const std::optional<Held>& held = state->held;
    if (held && held->search == wanted.first && held->revision == revision) {
      return held->counts.at(*query.cull_effective);
    }
    // The counts that come together with this one are counted each on its own, as they would be
    // without what is held, rather than waiting for it.
    if (state->reading == wanted) return search::count(reader, query);
    state->reading = wanted;
  }
  auto found = search::found_with_decisions(reader, query);
  const auto state = state_.lock();
  if (state->reading == wanted) state->reading.reset();
  if (!found) return fail(std::move(found).error());
  Held read{.search = wanted.first, .revision = revision};
  for (const auto& [id, cull] : *found) {
    read.ids.push_back(id);
    read.culls.push_back(cull);
    ++read.counts.at(slot(cull));
  }
  const std::int64_t counted = read.counts.at(*query.cull_effective);
  std::optional<Held>& held = state->held;
  if (!held || held->search != read.search || held->revision < revision) held = std::move(read);
  return counted;
}

std::optional<SearchCounts::Mark> SearchCounts::mark(sqlite::Connection& writer) {
  const auto revision = search::revision(writer);
  const auto data_version = writer.one<std::int64_t>("PRAGMA data_version");
  if (!revision || !data_version) return std::nullopt;
  return Mark{*revision, *data_version};
}

std::optional<SearchCounts::Mark> SearchCounts::before_edit(sqlite::Connection& writer) {
  if (!state_.lock()->held) return std::nullopt;
  return mark(writer);
}

void SearchCounts::apply_edit(sqlite::Connection& writer, const std::optional<Mark>& before,
                              catalog::ImageIds logical_ids) {
  const auto state = state_.lock();
  std::optional<Held>& held = state->held;
  if (!held) return;
  // Another connection's write moves the data version, and any write that may change what a
  // search finds moves the revision.
  const std::optional<Mark> after = mark(writer);
  if (!before || !after || held->revision != before->revision ||
      after->data_version != before->data_version ||
      !held->search.starts_with(writer.path() + '\n')) {
    held.reset();
    return;
  }
  std::vector<catalog::ImageId> found;
  for (const catalog::ImageId id : logical_ids) {
    if (std::ranges::binary_search(held->ids, id)) found.push_back(id);
  }
  if (!found.empty()) {
    // What an edit changes of a photo that the search finds is only its decision, which none of
    // the search's other tests looks at, so it finds the same photos.
    const auto verdicts = writer.all<std::pair<catalog::ImageId, CullState>>(
        "SELECT id, cull_effective FROM images WHERE id IN (SELECT value FROM json_each(?1))",
        catalog::id_list(found));
    if (!verdicts) {
      held.reset();
      return;
    }
    for (const auto& [id, cull] : *verdicts) {
      const auto at =
          static_cast<std::size_t>(std::ranges::lower_bound(held->ids, id) - held->ids.begin());
      --held->counts.at(slot(held->culls[at]));
      ++held->counts.at(slot(cull));
      held->culls[at] = cull;
    }
  }
  held->revision = after->revision;
}

void SearchCounts::forget() {
  state_.exchange({});
}

}  // namespace vorlen::browse
