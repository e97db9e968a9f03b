/*
 * Measures and clears the preview cache under the app's data folder for the interface. Both
 * commands find the folder first, run the cache code inside `catch_panic`, and turn what goes
 * wrong into a `SettingsError`. Both are registered as async, unlike the small option commands.
 */
#include "native/settings/preview_cache.h"

#include "base/log.h"
#include "native/bridge/reporting.h"
#include "native/settings/option_files.h"
#include "preview/cache.h"

namespace vorlen::preview_cache {
namespace {

using namespace settings;

// Text keeps the count exact: a reader that holds JSON numbers as doubles, as JavaScript does, is
// exact only up to 2^53.
struct PreviewCacheDto {
  std::string bytes;  // In decimal, like every counter at this boundary.
};
JSON_RECORD(PreviewCacheDto, bytes);

SettingsError unavailable(std::string message) {
  return {SettingsErrorCode::unavailable, std::move(message)};
}

SettingsResult<PreviewCacheDto> settings_preview_cache_size(App& app) {
  const Path data = TRY(data_dir(app));
  const std::uint64_t size = TRY(reported::catch_panic(std::nullopt, [&] {
                                   return preview::cache_size(data);
                                 }).or_error(unavailable("the cache could not be measured")));
  return PreviewCacheDto{std::to_string(size)};
}

// Answers the bytes freed.
SettingsResult<PreviewCacheDto> settings_clear_preview_cache(App& app) {
  const Path data = TRY(data_dir(app));
  // Two failures are nested here. `TRY` takes off the outer one, a panic, and answers
  // `unavailable`; the inner result of the clearing itself remains in `freed`.
  const Result<std::uint64_t, std::string> freed =
      TRY(reported::catch_panic(std::nullopt, [&] {
            return preview::clear_stores(data);
          }).or_error(unavailable("the cache could not be cleared")));
  if (freed) return PreviewCacheDto{std::to_string(*freed)};
  // Clearing may have stopped part way, so the reason goes to the log as well as to the interface.
  log_line("preview cache not fully cleared: {}", freed.error());
  return fail(SettingsError{SettingsErrorCode::not_saved, freed.error()});
}

}  // namespace

void add_commands(bridge::CommandTable& table) {
  COMMAND(table, async, settings_preview_cache_size);
  table.document_type(
      "PreviewCacheDto",
      "Bytes in the preview cache, as a decimal string like every counter at this boundary.");
  table.document("settings_preview_cache_size",
                 "The size of the preview cache (previews and tiles).");
  COMMAND(table, async, settings_clear_preview_cache);
  table.document(
      "settings_clear_preview_cache",
      R"(Deletes the generated previews and tiles (never the upgrade backlog). Originals are never
touched, and a preview that is asked for later is generated again. Answers the bytes freed.)");
}

}  // namespace vorlen::preview_cache
