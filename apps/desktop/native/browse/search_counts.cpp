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

search::Searched<std::int64_t> SearchCounts::count(sqlite::Connection& reader,
                                                   const search::QueryDescriptor& query) {
  if (!query.cull_effective) return search::count(reader, query);
  const std::int64_t revision = query.catalog_revision.value;
  TRY(search::require_revision(reader, revision));
  const std::pair<std::string, std::int64_t> wanted{search_of(reader, query), revision};
  if (TRY(catch_up(reader, wanted.first, revision))) {
    const auto state = state_.lock();
    const std::optional<Held>& held = state->held;
    if (held && held->search == wanted.first && held->revision == revision) {
      return held->counts.at(*query.cull_effective);
    }
  }
  const std::size_t cull = *query.cull_effective;
  std::vector<ImageId> found = TRY(search::found_ids(reader, query));
  const auto counted = std::ssize(found);
  const auto state = state_.lock();
  const std::optional<Held>& held = state->held;
  if (held && held->search == wanted.first && held->revision >= revision) return counted;
  Parts& parts = state->parts;
  if (parts.search != wanted.first || parts.revision != revision) {
    parts = {.search = wanted.first, .revision = revision};
  }
  parts.found.at(cull) = std::move(found);
  if (std::ranges::all_of(parts.found, [](const auto& part) { return part.has_value(); })) {
    state->held = held_from(std::exchange(parts, {}));
  }
  return counted;
}

SearchCounts::Held SearchCounts::held_from(Parts parts) {
  std::vector<std::pair<ImageId, CullState>> found;
  Held held{.search = std::move(parts.search), .revision = parts.revision};
  for (std::size_t cull = 0; cull < parts.found.size(); ++cull) {
    held.counts.at(cull) = std::ssize(*parts.found.at(cull));
    for (const ImageId id : *parts.found.at(cull)) {
      found.emplace_back(id, static_cast<CullState>(cull));
    }
  }
  std::ranges::sort(found);
  for (const auto& [id, cull] : found) {
    held.ids.push_back(id);
    held.culls.push_back(cull);
  }
  return held;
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
