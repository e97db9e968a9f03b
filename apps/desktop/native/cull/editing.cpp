#include "native/cull/editing.h"

#include "native/browse/previews/image_protocol.h"
#include "native/browse/search_counts.h"
#include "native/browse/shoot_summaries.h"
#include "native/cull/preview_purge.h"
#include "native/library/lifecycle/library_state.h"

namespace vorlen::cull {

BoundaryResult<catalog::ImageId> parse_id(std::string_view text, IdForm form) {
  const std::optional<catalog::ImageId> id = browse::positive_id(text);
  if (!id || (form == IdForm::canonical && std::to_string(*id) != text)) {
    return fail(ImportErrorCode::invalid_id);
  }
  return *id;
}

BoundaryResult<std::vector<catalog::ImageId>> parse_ids(const std::vector<std::string>& texts,
                                                        IdForm form) {
  if (texts.empty() || texts.size() > catalog::max_selection) {
    return fail(ImportErrorCode::limit_exceeded);
  }
  std::vector<catalog::ImageId> ids;
  for (const std::string& text : texts) ids.push_back(TRY(parse_id(text, form)));
  return ids;
}

bool publish_if(App& app, bool changed) {
  if (changed) library::publish_catalog_changed(app);
  return changed;
}

LostDrive reconnect_lost_library(App& app, const catalog::CatalogLease::Share& failed_on) {
  using enum library::LibraryState::Reconnect;
  switch (app.state<library::LibraryState>().reconnect_lost(failed_on)) {
    case not_needed: return LostDrive::no;
    case done: {
      // What the page holds was read from the catalog that went, and this one may hold less.
      library::publish_catalog_changed(app);
      const library::LibraryStatus status = app.state<library::LibraryState>().status();
      const auto* ready = std::get_if<library::status::Ready>(&status);
      if (ready && ready->unwritten) {
        app.emit(library::status::DecisionsUnwritten{ready->unwritten->decisions});
      }
      return LostDrive::back;
    }
    case drive_away: return LostDrive::away;
  }
  std::unreachable();
}

BoundaryResult<SetCullResult> take_step(App& app, const HistoryStep& step) {
  return on_the_writer(app,
                       [&](catalog::CatalogConnection& writer) -> BoundaryResult<SetCullResult> {
                         return TRY(take_step(app, writer, step));
                       });
}

catalog::Edited<SetCullResult> take_step(App& app, sqlite::Connection& writer,
                                         const HistoryStep& step) {
  auto& catalog = app.state<library::CatalogState>();
  auto& revision = app.state<library::CatalogRevision>();
  const std::uint64_t revision_before = revision.get();
  auto& search_counts = app.state<browse::SearchCounts>();
  const auto search_before = search_counts.before_edit(writer);
  const catalog::CullHistoryResult taken =
      TRY(catalog.retry_unbound(writer, [&] { return step(*catalog.history(), writer); }));

  SetCullResult result{.changed = taken.changed(),
                       .recorded = taken.recorded(),
                       .revision = revision_before,
                       .operation_id = taken.operation_id,
                       .can_undo = taken.availability.can_undo,
                       .can_redo = taken.availability.can_redo,
                       .action = taken.action};
  if (!result.changed) return result;
  // A removal, and its undo, take photos from their folders and give them back.
  const bool moves_photos = taken.action == catalog::HistoryAction::remove || taken.unrecorded;
  result.revision =
      revision.publish(moves_photos ? library::Changed::anything : library::Changed::decisions);
  result.affected_ids = browse::decimals(taken.affected_ids);
  // Photos that go or come back need a new layout, which no patch can give. A move to the Trash
  // takes its photos' rows out one by one and tells of them at its end, so while one is under way
  // what is held may still show photos that went, and would pass for current once patched.
  if (taken.action == catalog::HistoryAction::remove || catalog.trashes().any()) return result;
  app.state<browse::ShootSummaries>().apply_edit(writer, revision_before, taken.affected_ids);
  search_counts.after_edit(writer, search_before, taken.affected_ids);
  auto& grid = app.state<browse::GridState>();
  if (const auto counts = grid.apply_cull(writer, revision_before, taken.affected_ids)) {
    result.counts = browse::counts_dto(*counts);
  }
  return result;
}

void forget_served(App& app, std::span<const catalog::ImageRef> files) {
  const auto ids = browse::converted(files, [](const auto& file) { return file.id; });
  const auto uids = browse::converted(files, [](const auto& file) { return file.uid; });
  app.state<image_protocol::ImageProtocolState>().forget_removed(ids, uids);
}

void forget_removed(App& app, std::span<const catalog::ImageRef> files) {
  forget_served(app, files);
  // A new removal takes the place of the one before, which no undo can bring back any more.
  app.state<PreviewPurge>().request();
}

}  // namespace vorlen::cull
