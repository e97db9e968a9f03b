#include "base/text.h"
#include "files/drive.h"
#include "handoff/plan/changed_original.h"
#include "handoff/writer/drive_limits.h"
#include "native/browse/previews/changed_originals.h"
#include "native/handoff/commands.h"
#include "native/handoff/jobs/error.h"
#include "native/library/catalog_revision.h"

namespace vorlen::handoff {
namespace {

using enum HandoffJobError;

constexpr std::size_t max_originals = 20'000;

struct HandoffTakeEditedRequest {
  std::vector<std::string> image_ids;
};
JSON_RECORD(HandoffTakeEditedRequest, image_ids);

struct HandoffEditedTaken {
  json::Decimal taken;  // The others are no longer the same photo, or were changed meanwhile.
};
JSON_RECORD(HandoffEditedTaken, taken);

JobResult<std::vector<std::int64_t>> ids_of(const HandoffTakeEditedRequest& request) {
  if (request.image_ids.empty() || request.image_ids.size() > max_originals) {
    return fail(invalid_request);
  }
  std::vector<std::int64_t> ids;
  for (const std::string& written : request.image_ids) {
    const auto id = text::parse_integer<std::int64_t>(written);
    if (!id || *id <= 0) return fail(invalid_request);
    ids.push_back(*id);
  }
  return ids;
}

// Each file read whole through its drive, with a limit sized for it: nothing where it is not the
// same photo edited, or where its drive does not answer.
std::optional<EditedOriginal> edited_on_drive(const files::LibraryRoots& roots,
                                              const CataloguedOriginal& original) {
  const files::SourceResult<files::RootHandle> root = roots.get(original.root_id);
  if (!root) return std::nullopt;
  const std::uint64_t bytes = original.size ? static_cast<std::uint64_t>(*original.size) : 0;
  return files::drive_of(**root, Path(original.relative_path))
      ->call(drive_limit(bytes), [roots, original] { return edited_original(roots, original); })
      .value_or(std::nullopt);
}

// Reads the rows, and lets the reader go before each file is read whole, on the drives that hold
// them; only then takes the writer, for each photo in turn, so that decisions go on meanwhile and
// a drive that hangs keeps no connection of the library. The previews of each photo taken in are
// made again from its file as it is now.
JobResult<HandoffEditedTaken> take_blocking(App& app, library::CatalogState& catalog,
                                            const HandoffTakeEditedRequest& request) {
  const std::vector<std::int64_t> ids = TRY(ids_of(request));
  const std::vector<CataloguedOriginal> originals =
      TRY([&]() -> JobResult<std::vector<CataloguedOriginal>> {
        catalog::CatalogConnection reader = TRY(own_reader(catalog));
        return catalogued_originals(reader, ids).map_error(job_fail(photo_unavailable));
      }());
  // Of this library alone: once another is open, its folders are not these photos'.
  const files::LibraryRoots roots = catalog.roots().bound_to_current();
  std::int64_t taken = 0;
  for (const CataloguedOriginal& original : originals) {
    const std::optional<EditedOriginal> now = edited_on_drive(roots, original);
    if (!now) continue;
    const auto took = [&]() -> JobResult<bool> {
      const library::Writer writer = TRY(lock_catalog(catalog));
      return take_in_edited(*writer, original, *now).map_error([](const auto&) {
        return job_fail(writer_failed).as("EditError");
      });
    }();
    if (!TRY(took)) continue;
    ++taken;
    image_protocol::renew_previews(app, original.uid, image_protocol::OriginalNow::taken_in);
  }
  if (taken > 0) library::publish_catalog_changed(app);
  return HandoffEditedTaken{taken};
}

JobResult<HandoffEditedTaken> handoff_take_edited_originals(
    App& app, library::CatalogState& catalog, const HandoffTakeEditedRequest& request) {
  return without_panic("handoff_take_edited_originals",
                       [&] { return take_blocking(app, catalog, request); });
}

}  // namespace

void add_edited_originals_command(bridge::CommandTable& table) {
  LIBRARY_COMMAND(table, async, handoff_take_edited_originals, "request");
  table.document("handoff_take_edited_originals",
                 "Takes in, as another program left them, the originals that a plan found edited "
                 "in place since import: their size and fingerprint, by which they are handed "
                 "off, trashed and relinked from then on. A file that is another photo by now, "
                 "or that changed meanwhile, is left as it was; the answer counts the others.");
}

}  // namespace vorlen::handoff
