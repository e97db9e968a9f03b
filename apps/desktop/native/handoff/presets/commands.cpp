/*
 * Lists and saves export presets for the interface, keeping each save as a new version of its
 * preset. Both commands do their work in a blocking function run inside without_panic, and both
 * hold the catalog's writer while they read and write. A save validates the draft before it takes
 * the writer, then checks the uid, the version the caller saw and the legacy link, and only then
 * adds the version. Keep that check and the insert under one writer, or another save could come
 * between them.
 */
#include "native/handoff/commands.h"

#include "base/text.h"
#include "base/uuid.h"
#include "native/handoff/jobs/stored_job.h"
#include "native/handoff/presets/wire.h"

namespace vorlen::handoff {
namespace {

using library::CatalogState;
using enum HandoffJobError;

// Presets under another prefix, such as "builtin-", can be listed but not saved through these
// commands.
constexpr std::string_view uid_prefix = "preset-";
constexpr std::size_t max_uid_bytes = 128;

struct PresetSaveRequest {
  std::optional<std::string> uid;                 // None for a new preset.
  std::optional<std::uint32_t> expected_version;  // The latest one, if the preset exists.
  std::optional<std::string> legacy_preset_uid;   // Read only for a new preset.
  PresetDraft draft;
};
JSON_RECORD(PresetSaveRequest, uid, expected_version, legacy_preset_uid, draft);

bool is_user_preset_uid(std::string_view uid) {
  if (!uid.starts_with(uid_prefix) || uid.size() > max_uid_bytes) return false;
  uid.remove_prefix(uid_prefix.size());
  const auto is_allowed = [](char c) {
    return text::is_digit(c) || (c >= 'a' && c <= 'z') || c == '-';
  };
  // "preset-a-1" passes, while "preset-", "preset--a" and "preset-A" fail. The length limit above
  // counts the prefix too.
  return !uid.empty() && uid.front() != '-' && uid.back() != '-' &&
         std::ranges::all_of(uid, is_allowed);
}

JobResult<Recipe> recipe(const PresetDraft& draft) {
  RecipeResult<Recipe> made = draft.recipe();
  if (made) return std::move(*made);
  // Both refusals have the same code; a bad name also carries an expected failure as its cause.
  diagnose("RecipeError");
  if (made.error().kind != RecipeError::Kind::name) return fail(invalid_request);
  return fail(JobError(invalid_request, Failure::expected(ErrorCode::invalid_input)));
}

// The legacy link of the next version, provided that the caller has seen the latest one.
JobResult<std::optional<std::string>> link_to_carry(sqlite::Connection& db, const std::string& uid,
                                                    const PresetSaveRequest& request) {
  const auto presets = TRY(ledger::list_presets(db).map_error(job_fail(writer_failed)));
  const auto latest = std::ranges::find(presets, uid, &ledger::PresetVersion::uid);
  const bool is_new = latest == presets.end();
  // If the latest version is 3, a request that expects 2, or none, is refused; so is one that
  // expects a version of a preset that does not exist.
  if (is_new ? request.expected_version.has_value() : request.expected_version != latest->version) {
    return fail(plan_changed);
  }
  const auto& link = is_new ? request.legacy_preset_uid : latest->legacy_preset_uid;
  if (!link) return link;
  // A link carried over from the latest version is checked again too, so saving an existing preset
  // fails once the preset it links to is gone.
  const bool exists =
      TRY(db.one<bool>("SELECT EXISTS(SELECT 1 FROM export_presets WHERE uid=?1)", *link)
              .map_error(job_fail(writer_failed)));
  if (!exists) return fail(invalid_request);
  return link;
}

JobResult<PresetDto> save_preset_blocking(App& app, CatalogState& catalog,
                                          const PresetSaveRequest& request) {
  const Recipe body = TRY(recipe(request.draft));
  const auto writer = TRY(lock_catalog(catalog));
  // A uid sent by the caller that no preset has yet is not an error: it creates the preset under
  // that uid.
  const std::string uid = request.uid.value_or(std::string(uid_prefix) + Uuid::v7().simple());
  if (!is_user_preset_uid(uid)) return fail(invalid_request);
  const auto link = TRY(link_to_carry(*writer, uid, request));

  auto saved = ledger::add_preset_version(*writer, uid, body, link, now(app));
  if (!saved && saved.error().kind == LedgerError::Kind::preset_limit) {
    return fail(JobError(invalid_request, Failure::expected(ErrorCode::invalid_input)));
  }
  return preset_dto(TRY(std::move(saved).map_error(job_fail(writer_failed))));
}

JobResult<std::vector<PresetDto>> list_presets_blocking(App& app, CatalogState& catalog) {
  const auto writer = TRY(lock_catalog(catalog));
  // Seeding comes before the read so that this same listing has the built-in presets; it is also
  // why a listing needs the writer.
  TRY(ledger::seed_builtin_social(*writer, now(app)).map_error(job_fail(writer_failed)));
  const auto stored = TRY(ledger::list_presets(*writer).map_error(job_fail(writer_failed)));
  std::vector<PresetDto> presets;
  std::ranges::transform(stored, std::back_inserter(presets), preset_dto);
  return presets;
}

JobResult<PresetDto> handoff_save_preset(App& app, CatalogState& catalog,
                                         const PresetSaveRequest& request) {
  return without_panic("handoff_save_preset",
                       [&] { return save_preset_blocking(app, catalog, request); });
}

JobResult<std::vector<PresetDto>> handoff_list_presets(App& app, CatalogState& catalog) {
  return without_panic("handoff_list_presets", [&] { return list_presets_blocking(app, catalog); });
}

}  // namespace

void add_preset_commands(bridge::CommandTable& table) {
  COMMAND(table, async, handoff_list_presets);
  COMMAND(table, async, handoff_save_preset, "request");
  table.saves({"handoff_save_preset"});
}

}  // namespace vorlen::handoff
