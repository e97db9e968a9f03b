/*
 * Answers two kinds of request about the open catalog: the details of one photo, and the totals of
 * a whole selection. Ids arrive as text and are parsed before the database is read. The
 * single-photo path reads through the locked Writer, while the selection path opens a reader of
 * its own. KeptSelection stores a list of ids under a name, so that a later request can send the
 * name alone. Failures on both paths become a DetailsError, whose code decides the message and the
 * Failure.
 */
#include "catalog/browse/details.h"
#include "native/browse/commands.h"
#include "native/browse/kept_selection.h"
#include "native/browse/wire.h"
#include "native/library/writer.h"

namespace vorlen::catalog {

// PairedFile and DeviceSet go out as they are inside the details records, with no Dto struct in
// between, so changing a field listed here changes what the caller receives.
JSON_RECORD_WITH(PairedFile, exported_as("PairedFileDto"), filename, file_type, missing);
JSON_RECORD_WITH(DeviceSet, exported_as("DeviceSetDto"), names, some_missing);

}  // namespace vorlen::catalog

namespace vorlen::browse {
namespace {

using catalog::CullState;
using library::CatalogState;
using library::Writer;

// The limit itself is allowed: 1,000,000 ids pass and 1,000,001 are refused.
constexpr std::size_t max_summarized = 1'000'000;

NAMED_ENUM(DetailsErrorCode, no_catalog_open, invalid_id, selection_too_large, not_found,
           query_failed, selection_unknown);

// Keeps the message and the Failure of a code side by side, for DetailsError and classify to pick
// from. There is no default case: a code added to the enum needs its own case here, because
// leaving the switch runs into std::unreachable, which is undefined behaviour.
std::pair<std::string_view, Failure> meaning_of(DetailsErrorCode code) {
  switch (code) {
    case DetailsErrorCode::no_catalog_open:
      return {"No catalog is open", Failure::expected(ErrorCode::library_unavailable)};
    case DetailsErrorCode::invalid_id:
      return {"Invalid photo id", Failure::defect(ErrorCode::invalid_input)};
    case DetailsErrorCode::selection_too_large:
      return {"The selection is too large to summarize",
              Failure::expected(ErrorCode::invalid_input)};
    case DetailsErrorCode::not_found:
      return {"The photo is not in the catalog", Failure::expected(ErrorCode::not_found)};
    case DetailsErrorCode::query_failed:
      return {"The details could not be read", Failure::defect(ErrorCode::database)};
    case DetailsErrorCode::selection_unknown:
      return {"That selection is no longer kept", Failure::expected(ErrorCode::not_found)};
  }
  std::unreachable();
}

struct DetailsError {
  DetailsErrorCode code;
  // Points at a string literal in meaning_of, which lives as long as the program, so a copied
  // error needs no storage for its text.
  std::string_view message;

  // None of these constructors is explicit, so a plain code, a sqlite::Error or a NoCatalog can
  // turn into a DetailsError on its way up. What the sqlite::Error said is dropped; the caller
  // learns only query_failed.
  DetailsError(DetailsErrorCode code) : code(code), message(meaning_of(code).first) {}
  DetailsError(const sqlite::Error&) : DetailsError(DetailsErrorCode::query_failed) {}
  DetailsError(library::NoCatalog) : DetailsError(DetailsErrorCode::no_catalog_open) {}
};
JSON_RECORD(DetailsError, code, message);

Failure classify(const DetailsError& error) {
  return meaning_of(error.code).second;
}

struct ImageDetailsDto {
  json::Decimal id;
  std::string filename;
  std::string file_type;
  OptionalDecimal capture_ts;
  OptionalDecimal exif_capture_ts;
  bool exif_probed = false;
  std::optional<std::string> camera;
  std::optional<std::string> lens;
  std::optional<std::string> shutter;
  std::optional<double> aperture;
  OptionalDecimal iso;
  std::optional<double> focal_length;
  OptionalDecimal width;
  OptionalDecimal height;
  OptionalDecimal file_size;
  std::uint8_t cull = 0;
  bool missing = false;
  bool replaced_by_link = false;
  std::optional<catalog::PairedFile> pair;
};
JSON_RECORD(ImageDetailsDto, id, filename, file_type, capture_ts, exif_capture_ts, exif_probed,
            camera, lens, shutter, aperture, iso, focal_length, width, height, file_size, cull,
            missing, replaced_by_link, pair);

struct SelectionDetailsRequest {
  std::vector<std::string> ids;
  // Keeps the ids under this name; with none sent, sums those kept under it.
  std::optional<std::string> selection;
};
JSON_RECORD(SelectionDetailsRequest, ids, (selection, omit_none));

struct SelectionDetailsDto {
  json::Decimal count;
  json::Decimal bytes;
  json::Decimal picks;
  json::Decimal maybes;
  json::Decimal rejects;
  json::Decimal unflagged;
  OptionalDecimal captured_from;
  OptionalDecimal captured_to;
  catalog::DeviceSet cameras;
  catalog::DeviceSet lenses;
};
JSON_RECORD(SelectionDetailsDto, count, bytes, picks, maybes, rejects, unflagged, captured_from,
            captured_to, cameras, lenses);

Result<catalog::ImageId, DetailsError> parse_id(std::string_view text) {
  if (const auto id = positive_id(text)) return *id;
  return fail(DetailsErrorCode::invalid_id);
}

Result<ImageDetailsDto, DetailsError> catalog_image_details(CatalogState& catalog,
                                                            const std::string& id_text) {
  // Comes first, so that a malformed id is refused without waiting for the writer lock.
  const catalog::ImageId id = TRY(parse_id(id_text));
  const auto writer = TRY(Writer::lock(catalog));
  const auto photo = TRY(catalog::image_details(*writer, id));
  // An empty result means that the query worked and found no such photo; a query that failed has
  // already left through TRY.
  if (!photo) return fail(DetailsErrorCode::not_found);
  return ImageDetailsDto{.id = id,
                         .filename = photo->filename,
                         .file_type = photo->file_type,
                         .capture_ts = photo->capture_ts,
                         .exif_capture_ts = photo->exif_capture_ts,
                         .exif_probed = photo->exif_probed,
                         .camera = photo->camera,
                         .lens = photo->lens,
                         .shutter = photo->shutter,
                         .aperture = photo->aperture,
                         .iso = photo->iso,
                         .focal_length = photo->focal_length,
                         .width = photo->width,
                         .height = photo->height,
                         .file_size = photo->file_size,
                         .cull = cull_number(photo->cull),
                         .missing = photo->missing,
                         .replaced_by_link = photo->replaced_by_link,
                         .pair = photo->pair};
}

// The ids that the request sends, or those kept under the name that it gives.
Result<std::vector<catalog::ImageId>, DetailsError> selected_ids(
    CatalogState& catalog, KeptSelection& kept, const SelectionDetailsRequest& request) {
  if (request.ids.size() > max_summarized) return fail(DetailsErrorCode::selection_too_large);
  // An empty list with a name is a lookup, so this command cannot keep an empty selection. An
  // empty list without a name falls through to the loop and yields no ids, which is not an error
  // here.
  if (request.ids.empty() && request.selection) {
    auto found = kept.find(*request.selection, catalog.opening());
    if (!found) return fail(DetailsErrorCode::selection_unknown);
    return std::move(*found);
  }
  std::vector<catalog::ImageId> ids;
  for (const std::string& text : request.ids) ids.push_back(TRY(parse_id(text)));
  // Runs only after every id has parsed, so a request with one bad id leaves the kept selection as
  // it was. The ids are still returned below, so they must not be moved from here.
  if (request.selection) kept.keep(*request.selection, catalog.opening(), ids);
  return ids;
}

Result<SelectionDetailsDto, DetailsError> catalog_selection_details(
    CatalogState& catalog, KeptSelection& kept, const SelectionDetailsRequest& request) {
  // Settled before the reader is opened, so a bad id, an unknown name or too many ids fails
  // without the cost of a connection.
  std::vector<catalog::ImageId> ids = TRY(selected_ids(catalog, kept, request));

  // A whole library takes a while to sum up, and no decision should wait for that.
  catalog::CatalogConnection reader = TRY(library::own_reader<DetailsError>(catalog));
  const auto summary = TRY(catalog::selection_details(reader, std::move(ids)));
  return SelectionDetailsDto{.count = summary.counts.total(),
                             .bytes = summary.bytes,
                             .picks = summary.counts[CullState::pick],
                             .maybes = summary.counts[CullState::maybe],
                             .rejects = summary.counts[CullState::reject],
                             .unflagged = summary.counts[CullState::unflagged],
                             .captured_from = summary.captured_from,
                             .captured_to = summary.captured_to,
                             .cameras = summary.cameras,
                             .lenses = summary.lenses};
}

}  // namespace

// The quoted name belongs to the last parameter of each function, the one that the caller sends;
// the catalog and the kept selections are not part of the request.
void add_details_commands(bridge::CommandTable& table) {
  COMMAND(table, async, catalog_image_details, "id");
  COMMAND(table, async, catalog_selection_details, "request");
}

}  // namespace vorlen::browse
