#include "native/browse/search_counts.h"

#include <algorithm>

#include "catalog/search/revision.h"

namespace vorlen::browse {
namespace {

namespace search = catalog::search;
using catalog::CullState;
using catalog::ImageId;

// Enough for the decisions of a brisk minute, which is longer than counting a large search takes.
constexpr std::size_t max_edits = 1000;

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

search::Searched<std::optional<std::int64_t>> SearchCounts::held_count(
    sqlite::Connection& reader, const search::QueryDescriptor& query) {
  const std::int64_t revision = query.catalog_revision.value;
  TRY(search::require_revision(reader, revision));
  const std::string wanted = search_of(reader, query);
  if (!query.cull_effective || !TRY(catch_up(reader, wanted, revision))) {
    return std::optional<std::int64_t>();
  }
  const auto state = state_.lock();
  const std::optional<Held>& held = state->held;
  if (!held || held->search != wanted || held->revision != revision) {
    return std::optional<std::int64_t>();
  }
  return std::optional(held->counts.at(*query.cull_effective));
}

search::Searched<std::int64_t> SearchCounts::count(sqlite::Connection& reader,
                                                   const search::QueryDescriptor& query) {
  if (const auto held = TRY(held_count(reader, query))) return *held;
  return search::count(reader, query);
}

search::Searched<void> SearchCounts::build(sqlite::Connection& reader,
                                           const search::QueryDescriptor& query) {
  const std::scoped_lock one_at_a_time(building_);
  const std::string wanted = search_of(reader, query);
  const std::int64_t revision = query.catalog_revision.value;
  {
    // Another build may have held it while this one waited, at the query's revision or later.
    const auto state = state_.lock();
    if (state->held && state->held->search == wanted && state->held->revision >= revision) {
      return {};
    }
  }
  // The catalog may have moved on since the query, and then what is read serves the next one.
  if (const auto caught = catch_up(reader, wanted, revision); caught && *caught) return {};

  // Decisions that land while it reads are in a later revision, which the notes of their edits
  // bring what it read up to.
  const sqlite::Transaction reading = TRY(reader.begin_deferred());
  search::QueryDescriptor every = query;
  every.cull_effective.reset();
  // Rejects hidden from the results are counted all the same, and a filter of them finds them.
  every.hide_rejects = false;
  every.catalog_revision = TRY(search::revision(reader));
  const auto found = TRY(search::found_decisions(reader, every));
  Held read{.search = wanted, .revision = every.catalog_revision.value};
  for (const auto& [id, cull] : found) {
    read.ids.push_back(id);
    read.culls.push_back(cull);
    ++read.counts.at(slot(cull));
  }
  const auto state = state_.lock();
  std::optional<Held>& held = state->held;
  if (!held || held->search != wanted || held->revision < read.revision) held = std::move(read);
  return {};
}

std::optional<std::vector<ImageId>> SearchCounts::changed_since(const State& state,
                                                                const Held& held,
                                                                std::int64_t revision) {
  if (!held.search.starts_with(state.path + '\n')) return std::nullopt;
  std::vector<ImageId> changed;
  std::int64_t at = held.revision;
  for (const Edit& edit : state.edits) {
    if (edit.to <= at) continue;
    if (edit.from != at || edit.to > revision) break;
    for (const ImageId id : edit.ids) {
      if (std::ranges::binary_search(held.ids, id)) changed.push_back(id);
    }
    at = edit.to;
  }
  if (at != revision) return std::nullopt;
  std::ranges::sort(changed);
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  return changed;
}

search::Searched<bool> SearchCounts::catch_up(sqlite::Connection& reader, const std::string& search,
                                              std::int64_t revision) {
  std::int64_t from = 0;
  std::vector<ImageId> changed;
  {
    const auto state = state_.lock();
    const std::optional<Held>& held = state->held;
    if (!held || held->search != search || held->revision > revision) return false;
    if (held->revision == revision) return true;
    auto since = changed_since(*state, *held, revision);
    if (!since) return false;
    from = held->revision;
    changed = std::move(*since);
  }
  // A reader outside a transaction reads the catalog as it is now, which is as the query saw it
  // for as long as the revision stays.
  std::vector<std::pair<ImageId, CullState>> verdicts;
  if (!changed.empty()) {
    verdicts = TRY(reader.all<std::pair<ImageId, CullState>>(
        "SELECT id, cull_effective FROM images WHERE id IN (SELECT value FROM json_each(?1))",
        catalog::id_list(changed)));
  }
  TRY(search::require_revision(reader, revision));

  const auto state = state_.lock();
  std::optional<Held>& held = state->held;
  if (!held || held->search != search) return false;
  if (held->revision != from) return held->revision == revision;
  // What an edit changes of a photo that the search finds is only its decision, which none of the
  // search's other tests looks at, so it finds the same photos.
  for (const auto& [id, cull] : verdicts) {
    const auto at =
        static_cast<std::size_t>(std::ranges::lower_bound(held->ids, id) - held->ids.begin());
    --held->counts.at(slot(held->culls[at]));
    ++held->counts.at(slot(cull));
    held->culls[at] = cull;
  }
  held->revision = revision;
  return true;
}

std::optional<SearchCounts::Mark> SearchCounts::mark(sqlite::Connection& writer) {
  const auto revision = search::revision(writer);
  const auto data_version = writer.one<std::int64_t>("PRAGMA data_version");
  if (!revision || !data_version) return std::nullopt;
  return Mark{*revision, *data_version};
}

std::optional<SearchCounts::Mark> SearchCounts::before_edit(sqlite::Connection& writer) {
  return mark(writer);
}

void SearchCounts::after_edit(sqlite::Connection& writer, const std::optional<Mark>& before,
                              catalog::ImageIds logical_ids) {
  // Another connection's write moves the data version, and any write that may change what a
  // search finds moves the revision. An edit that is not noted leaves a gap that no count bridges.
  const std::optional<Mark> after = mark(writer);
  if (!before || !after || after->data_version != before->data_version ||
      after->revision == before->revision) {
    return;
  }
  std::vector<ImageId> ids(logical_ids.begin(), logical_ids.end());
  std::ranges::sort(ids);
  const auto state = state_.lock();
  // What is held names its catalog, so only the notes need to start again.
  if (state->path != writer.path()) {
    state->path = writer.path();
    state->edits.clear();
  }
  state->edits.push_back({before->revision, after->revision, std::move(ids)});
  if (state->edits.size() > max_edits) state->edits.pop_front();
}

void SearchCounts::forget() {
  state_.exchange({});
}

}  // namespace vorlen::browse
