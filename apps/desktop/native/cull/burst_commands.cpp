#include "catalog/edits/bursts/choice.h"
#include "catalog/edits/bursts/rebuild.h"
#include "catalog/edits/bursts/suggest.h"
#include "catalog/store/image_source.h"
#include "files/drive.h"
#include "native/browse/previews/image_protocol.h"
#include "native/cull/commands.h"
#include "native/cull/editing.h"
#include "preview/gates/worker_permit.h"
#include "preview/store/generate.h"

namespace vorlen::cull {
namespace {

namespace bursts = catalog::bursts;
using library::CatalogState;
using library::Writer;

NAMED_ENUM(BurstErrorCode, invalid_burst_request, burst_failed, no_catalog_open, trial_restricted,
           upgrade_state_blocked, upgrade_journal_unavailable, catalog_not_converted);

std::pair<std::string_view, Failure> meaning_of(BurstErrorCode code) {
  switch (code) {
    case BurstErrorCode::invalid_burst_request:
      return {"Invalid burst or frame", Failure::defect(ErrorCode::invalid_input)};
    case BurstErrorCode::burst_failed:
      return {"The burst could not be read or saved", Failure::defect(ErrorCode::database)};
    case BurstErrorCode::no_catalog_open:
      return {"No catalog is open", Failure::expected(ErrorCode::library_unavailable)};
    default:
      return {"The library cannot be changed in its current upgrade state",
              Failure::expected(ErrorCode::unavailable)};
  }
}

BurstErrorCode code_of(const bursts::BurstStoreError& error) {
  using enum bursts::BurstStoreError::Kind;
  if (error.kind == no_catalog) return BurstErrorCode::no_catalog_open;
  return error.kind == shoot_not_found ? BurstErrorCode::invalid_burst_request
                                       : BurstErrorCode::burst_failed;
}

// Only the upgrade's refusals have a code of the same name.
BurstErrorCode code_of(const catalog::EditError& error) {
  return from_name<BurstErrorCode>(name_of(error.code)).value_or(BurstErrorCode::burst_failed);
}

struct BurstError {
  BurstErrorCode code;
  std::string_view message;

  BurstError(BurstErrorCode code) : code(code), message(meaning_of(code).first) {}
  BurstError(const bursts::BurstStoreError& error) : BurstError(code_of(error)) {}
  BurstError(const catalog::EditError& error) : BurstError(code_of(error)) {}
  BurstError(const sqlite::Error&) : BurstError(BurstErrorCode::burst_failed) {}
  BurstError(library::NoCatalog) : BurstError(BurstErrorCode::no_catalog_open) {}
};
JSON_RECORD(BurstError, code, message);

Failure classify(const BurstError& error) {
  return meaning_of(error.code).second;
}

template <class T>
using BurstAnswer = Result<T, BurstError>;

struct BurstMemberDto {
  json::Decimal id;
  std::int64_t position = 0;
  bool missing = false;
};
JSON_RECORD(BurstMemberDto, id, position, missing);

struct BurstDto {
  json::Decimal id;
  std::string stable_id;  // Stays the same when the shoot is regrouped, as `id` does not.
  json::Decimal shoot_id;
  std::vector<BurstMemberDto> members;
  std::size_t expected_count = 0;
  bool incomplete = false;
  browse::OptionalDecimal preferred_id;
};
JSON_RECORD(BurstDto, id, stable_id, shoot_id, members, expected_count, incomplete, preferred_id);

BurstDto burst_dto(const bursts::Burst& burst) {
  const auto member_dto = [](const bursts::Member& member) {
    return BurstMemberDto{member.id, member.position, member.missing};
  };
  return {burst.id,
          burst.members.front().uid,
          burst.shoot_id,
          browse::converted(burst.members, member_dto),
          burst.expected_count,
          burst.incomplete,
          burst.preferred};
}

bursts::WriterSlot writer_slot(CatalogState& catalog) {
  return [&catalog](const bursts::WriterStep& step) {
    return catalog.with_writer(bursts::BurstStoreError::Kind::no_catalog, [&](auto& db) {
      const std::int64_t changes_before = db.total_changes();
      auto outcome = step(db);
      catalog.history()->note_regrouping(db, changes_before);
      return outcome;
    });
  };
}

BurstAnswer<std::int64_t> parse_burst_id(std::string_view text) {
  if (const auto id = browse::positive_id(text)) return *id;
  return fail(BurstErrorCode::invalid_burst_request);
}

BurstAnswer<bursts::Burst> find_burst(sqlite::Connection& db, std::int64_t id) {
  auto burst = TRY(bursts::get(db, id));
  if (!burst) return fail(BurstErrorCode::invalid_burst_request);
  return std::move(*burst);
}

BurstAnswer<void> note_choice(App& app, sqlite::Connection& db, std::int64_t burst_id,
                              catalog::ImageId chosen) {
  const auto burst = TRY(bursts::get(db, burst_id));
  if (!burst || bursts::choosable_frame(*burst, chosen) == nullptr) {
    return fail(BurstErrorCode::burst_failed);
  }
  TRY(bursts::choose_in(db, *burst, chosen));
  library::publish_catalog_changed(app);
  return {};
}

// A burst, with the originals of its frames that are not known to be missing. A frame that the
// catalog cannot place fails the whole burst.
struct BurstOriginals {
  bursts::Burst burst;
  std::vector<catalog::ImageSource> originals;
};

BurstAnswer<BurstOriginals> read_originals(sqlite::Connection& db, std::int64_t burst_id) {
  BurstOriginals read{TRY(find_burst(db, burst_id))};
  for (const bursts::Member& frame : read.burst.members) {
    if (frame.missing) continue;
    auto source = catalog::image_source(db, frame.id);
    if (!source || !*source) return fail(BurstErrorCode::burst_failed);
    if ((*source)->set_aside) continue;
    read.originals.push_back(std::move(**source));
  }
  return read;
}

preview::PreviewKey full_preview_of(std::string uid) {
  return {std::move(uid), preview::PreviewKind::full};
}

// How long one frame's preview may take on its drive: a RAW off a slow share and decoded takes a
// few seconds, and one that has not ended by then is on a drive that does not answer.
constexpr auto frame_patience = std::chrono::seconds(10);

// Makes the full-size previews that the store lacks, as far as their drives are there and answer.
// A frame without one is left out of the suggestion. Each is made through its drive with a limit,
// under a permit taken before the drive is asked and given back once the call ends or its limit
// passes: a read that hangs keeps neither this command nor a permit.
void make_missing_previews(CatalogState& catalog, const preview::PreviewStore& store,
                           std::span<const catalog::ImageSource> originals) {
  for (const catalog::ImageSource& original : originals) {
    const preview::PreviewKey key = full_preview_of(original.uid);
    if (store.read(key).value_or(std::nullopt)) continue;
    const auto root = catalog.roots().get(original.root_id);
    if (!root) continue;
    const std::optional<preview::VisiblePermit> permit = preview::VisiblePermit::acquire_cancel({});
    (void)files::drive_of(**root, original.relative_path)
        ->run(frame_patience, [store, key, root = *root, path = original.relative_path] {
          (void)preview::generate_pinned(store, key, *root, path, preview::Admission::permit_held);
        });
  }
}

BurstAnswer<std::vector<BurstDto>> catalog_burst_list(CatalogState& catalog,
                                                      const std::string& shoot_uid) {
  return browse::converted(TRY(bursts::list_with_reader(writer_slot(catalog), shoot_uid)),
                           burst_dto);
}

BurstAnswer<std::vector<BurstDto>> catalog_burst_rebuild(CatalogState& catalog,
                                                         bursts::BurstRebuilder& rebuilder,
                                                         const std::string& shoot_uid) {
  return browse::converted(TRY(rebuilder.rebuild_with_reader(writer_slot(catalog), shoot_uid)),
                           burst_dto);
}

// With `pick_rest` the choice is also a cull step, and the answer is the files that it applies to.
BurstAnswer<std::vector<json::Decimal>> catalog_burst_choose(App& app, CatalogState& catalog,
                                                             const std::string& group_id,
                                                             const std::string& image_id,
                                                             const catalog::HistoryScope& scope,
                                                             bool pick_rest) {
  const std::int64_t burst_id = TRY(parse_burst_id(group_id));
  const catalog::ImageId chosen = TRY(parse_burst_id(image_id));
  const auto writer = TRY(Writer::lock(catalog));
  if (!pick_rest) {
    TRY(note_choice(app, *writer, burst_id, chosen));
    return std::vector<json::Decimal>();
  }
  const bursts::Burst burst = TRY(find_burst(*writer, burst_id));
  const auto files = TRY(catalog::cull_target_ids(*writer, burst.frame_ids()));
  TRY(take_step(app, *writer, [&](catalog::CullHistory& history, sqlite::Connection& db) {
    return history.choose_burst_in_scope(db, burst_id, chosen, scope);
  }));
  return browse::decimals(files);
}

// The catalog is held only to read the burst and where its originals are, not while previews are
// made from them.
BurstAnswer<browse::OptionalDecimal> catalog_burst_suggest(
    CatalogState& catalog, image_protocol::ImageProtocolState& pictures,
    const std::string& group_id) {
  const std::int64_t burst_id = TRY(parse_burst_id(group_id));
  const BurstOriginals read = TRY(read_originals(*TRY(Writer::lock(catalog)), burst_id));
  const std::optional<preview::PreviewStore> store = pictures.store();
  if (!store) return fail(BurstErrorCode::burst_failed);
  make_missing_previews(catalog, *store, read.originals);
  return browse::OptionalDecimal(bursts::suggest(read.burst, [&](const bursts::Member& frame) {
    return store->read(full_preview_of(frame.uid)).value_or(std::nullopt);
  }));
}

}  // namespace

void add_burst_commands(bridge::CommandTable& table) {
  COMMAND(table, async, catalog_burst_list, "shootUid");
  LIBRARY_COMMAND(table, async, catalog_burst_rebuild, "shootUid");
  LIBRARY_COMMAND(table, async, catalog_burst_choose, "groupId", "imageId", "shootUid", "pickRest");
  COMMAND(table, async, catalog_burst_suggest, "groupId");
  // A choice is a decision too, to land after those made before it, on the shoot as it now is.
  table.reads({"catalog_burst_rebuild", "catalog_burst_choose"}, {bridge::sync_queue});
}

}  // namespace vorlen::cull
