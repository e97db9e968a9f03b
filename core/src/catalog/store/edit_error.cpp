/*
 * Turns what can go wrong with a catalog edit into an `EditError`, and checks uids and texts
 * before they are used. The constructors for errors of SQLite, the trial and the change log
 * convert implicitly, so a function that answers `Edited` can return such an error as it is. Both
 * checks rest on `is_printable`, with a limit of their own; only `check_text` trims first.
 */
#include "catalog/store/edit_error.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/unicode.h"

namespace vorlen::catalog {
namespace {

constexpr std::size_t max_uid_bytes = 128;
constexpr std::size_t max_text_bytes = 512;

std::string fixed_message(EditErrorCode code) {
  using enum EditErrorCode;
  switch (code) {
    case invalid_id: return fmt::format("an id must be 1 to {} printable bytes", max_uid_bytes);
    case scene_not_in_shoot: return "the scene does not belong to the shoot";
    case image_not_in_shoot: return "the image is not in the shoot";
    case move_confirmation_required: return "moving photos from multiple shoots needs confirmation";
    case limit_exceeded: return "too many items in one request";
    case remove_unsupported: return "removing a shoot is not supported in an upgraded library yet";
    case synced_shoot: return "stop syncing this shoot before removing its photos or shoot";
    case revision_conflict: return "the cull operation conflicts with a later catalog revision";
    case cull_operation_discarded: return "the cull operation changed elsewhere and was discarded";
    case no_cull_operation: return "there is no cull operation to restore";
    case sync_updating: return "the shoot is still updating from other devices";
    case path_refused: return "the path of an original leads outside its root";
    case history_too_large: return "the removal is too large to be undone";
    // A code without a sentence above, such as `sync_failed`, has its own name as the message.
    default: return std::string(name_of(code));
  }
}

}  // namespace

EditError::EditError(EditErrorCode code) : EditError(code, fixed_message(code)) {}

// A full disk is no broken catalog, and the user can do something about it.
EditError::EditError(const sqlite::Error& error)
    : EditError(error.is_full() ? EditErrorCode::disk_full : EditErrorCode::catalog_failed,
                "sqlite error: " + error.message) {
  // For other errors it stays empty.
  if (error.is_full()) full_disk_file = error.database;
}

// Codes are matched by name: one that `EditErrorCode` lacks becomes `catalog_failed`. Renaming an
// enumerator that a trial error shares would therefore silently change what the user is told.
EditError::EditError(const upgrade::TrialError& error)
    : EditError(from_name<EditErrorCode>(error.code()).value_or(EditErrorCode::catalog_failed),
                error.message) {}

EditError::EditError(const upgrade::ChangeLogError& error)
    : EditError(EditErrorCode::change_log_failed, "change log: " + error.message) {}

EditError EditError::not_found(std::string_view kind) {
  return {EditErrorCode::not_found, fmt::format("{} not found", kind)};
}

EditError EditError::invalid_text(std::string_view field) {
  return {EditErrorCode::invalid_text,
          fmt::format("{} must be 1 to {} printable bytes", field, max_text_bytes)};
}

// The limit counts bytes, not characters: 512 bytes hold only 256 letters such as "é", which takes
// two in UTF-8. The length is tested first, so an overlong text is refused without walking its
// code points.
bool is_printable(std::string_view text, std::size_t max_bytes) {
  return !text.empty() && text.size() <= max_bytes &&
         std::ranges::none_of(unicode::code_points(text), unicode::is_control);
}

Edited<void> check_uid(std::string_view uid) {
  if (!is_printable(uid, max_uid_bytes)) return fail(EditErrorCode::invalid_id);
  return {};
}

Edited<std::string> check_text(std::string_view text, std::string_view field) {
  const std::string_view trimmed = unicode::trim(text);
  // Measured after trimming, so a text of spaces alone is refused as empty, while 512 bytes with a
  // space on either side pass.
  if (!is_printable(trimmed, max_text_bytes)) return fail(EditError::invalid_text(field));
  return std::string(trimmed);
}

}  // namespace vorlen::catalog
