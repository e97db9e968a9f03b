/*
 * Turns failures of the catalog and of the import into what the interface is told and what is
 * reported. One table gives a code its message and its failure class; the constructors take the
 * message from it, and `classify` comes back to it for the class unless the error carries a cause.
 * Errors from the layers below are first brought to a code, by name or by whether a disk was full.
 * The factories for a full disk, a silent drive and an unreadable setting start from the table's
 * text and put a more exact one in its place, leaving the code as it was.
 */
#include "native/library/boundary_error.h"

#include "base/log.h"
#include "files/labels.h"

namespace vorlen {
namespace {

// What one code stands for: the class that is reported and the default words for the interface.
// Both sit in one row, so that neither can be added for a code without the other.
struct Meaning {
  Failure failure;
  // Views a string literal of the table, so it stays valid after the row is gone; a text built at
  // run time must not be put here.
  std::string_view message;
};

// For a state that the user or the surroundings can bring about, such as an unplugged drive. It
// differs from `defect` in the kind of failure reported, not in the message.
constexpr Meaning expected(ErrorCode code, std::string_view message) {
  return {Failure::expected(code), message};
}

// For what is reported as a fault of the program's, such as a malformed request or a catalog
// operation that failed.
constexpr Meaning defect(ErrorCode code, std::string_view message) {
  return {Failure::defect(code), message};
}

// NOLINTNEXTLINE(readability-function-size): a table, which the compiler checks for gaps.
Meaning meaning_of(ImportErrorCode code) {
  using enum ImportErrorCode;
  // A `default` label would silence that check, so a new code needs a case of its own here.
  switch (code) {
    case no_catalog_open: return expected(ErrorCode::library_unavailable, "no catalog is open");
    case invalid_import_request:
      return defect(ErrorCode::invalid_input, "the import request is not valid");
    case invalid_root_id:
      return defect(ErrorCode::invalid_input, "root id must be a positive decimal string");
    case invalid_cursor: return defect(ErrorCode::invalid_input, "the page cursor is not valid");
    case root_not_found: return expected(ErrorCode::not_found, "the library root was not found");
    case root_unavailable:
      return expected(ErrorCode::unavailable, "the library root is unavailable");
    case import_target_not_found:
      return expected(ErrorCode::file_missing, "the folder to import was not found");
    case shoot_not_found: return expected(ErrorCode::not_found, "the shoot was not found");
    case too_many_subfolders:
      // The same `ErrorCode` as a malformed root id, but expected: the user's choice of folder
      // leads here, not a badly built request.
      return expected(ErrorCode::invalid_input,
                      "the folder has more subfolders than one import can group");
    case trial_restricted:
      return expected(ErrorCode::unavailable, "importing is disabled during the trial");
    case upgrade_state_blocked:
      return expected(ErrorCode::unavailable,
                      "the library is being upgraded and cannot be changed now");
    case upgrade_journal_unavailable:
      return expected(ErrorCode::unavailable, "the upgrade state could not be checked");
    case catalog_not_converted:
      return expected(ErrorCode::unavailable, "the catalog is not a verified conversion");
    // Stands for catalog failures other than a full disk, which has its own row,
    // `catalog_disk_full`, and is expected there.
    case catalog_failed: return defect(ErrorCode::database, "the catalog operation failed");
    case change_log_failed: return defect(ErrorCode::database, "the change could not be recorded");
    case invalid_id: return defect(ErrorCode::invalid_input, "an id is not valid");
    case invalid_text:
      // Expected, unlike `invalid_id` just above, because text can be typed by the user while ids
      // are not.
      return expected(ErrorCode::invalid_input,
                      "a text field is empty, too long, or has control characters");
    case not_found: return expected(ErrorCode::not_found, "the item was not found");
    case limit_exceeded: return expected(ErrorCode::invalid_input, "too many items in one request");
    case remove_unsupported:
      return expected(ErrorCode::unavailable, "this upgraded library cannot remove photos yet");
    case cull_operation_discarded:
      return expected(ErrorCode::unavailable,
                      "that decision changed elsewhere and cannot be restored");
    case no_cull_operation:
      return expected(ErrorCode::unavailable, "there is no decision to undo or redo");
    case shoot_importing:
      return expected(ErrorCode::unavailable,
                      "photos are being imported; remove the shoot when the import finishes");
    case shoot_folder_unavailable:
      return expected(ErrorCode::unavailable, "the shoot has no single folder on disk");
    case host_action_failed:
      return defect(ErrorCode::internal, "the system could not complete the action");
    case import_catalog_failed: return defect(ErrorCode::database, "the catalog operation failed");
    case import_queue_full:
      // The number is part of the literal, so it does not follow a change of the queue's limit by
      // itself.
      return expected(ErrorCode::unavailable,
                      "8 imports are waiting. Add this one when one finishes.");
    case page_size_out_of_range:
      // The bounds are spelled out in the text and have to be kept equal to the ones that are
      // enforced.
      return defect(ErrorCode::invalid_input, "the page size must be between 1 and 500");
    case path_refused:
      return expected(ErrorCode::permission_denied, "Vorlen can't import from this folder.");
    case source_contains_roots:
      return expected(ErrorCode::invalid_input,
                      "This folder contains folders that are already in your library. Pick one of "
                      "them, or a different folder.");
    case source_in_library_elsewhere:
      return expected(ErrorCode::invalid_input,
                      "This folder is already in your library, at its old place. Locate it to "
                      "find its photos here, with their decisions.");
    case source_not_a_folder: return expected(ErrorCode::invalid_input, "Pick a folder to import.");
    case destination_in_library_elsewhere:
      return expected(ErrorCode::invalid_input,
                      "The folder that photos are copied to is already in your library, at its old "
                      "place. Locate it to find its photos there, then copy the card.");
    case card_not_in:
      return expected(ErrorCode::unavailable, "The card is not in. Put it in and try again.");
    case source_token_invalid:
      return expected(ErrorCode::invalid_input,
                      "The folder you were importing from is no longer available. Reconnect it or "
                      "choose it again to restart the import.");
    case copy_destination_overlaps_source:
      return expected(ErrorCode::permission_denied,
                      "This folder is already inside your library location, or contains it. Choose "
                      "a different folder or location.");
    case destination_denied:
      return expected(ErrorCode::permission_denied, "Vorlen can't write to that folder.");
    case dates_not_read:
      return expected(ErrorCode::unavailable, "The dates were not read. Choose By day again.");
    case location_unavailable:
      return expected(ErrorCode::unavailable,
                      "The library location is not connected. Connect it and try again.");
    case location_changed:
      return expected(ErrorCode::conflict,
                      "A different folder is at the library location now. Choose the location "
                      "again in Settings.");
    case location_not_set:
      return expected(ErrorCode::unavailable, "Choose where copies go before copying.");
    case copy_destination_may_be_source:
      return expected(ErrorCode::invalid_input,
                      "This location may be the same place you are copying from.");
    case location_cannot_publish:
      return expected(ErrorCode::io,
                      "This drive can't take copies safely. Choose another location.");
    case location_probe_cleanup:
      return expected(ErrorCode::io,
                      "Vorlen could not remove its check folder from this location. Check that you "
                      "can delete files there, then try again.");
    case image_offline:
      return expected(ErrorCode::unavailable,
                      "The drive this photo is on is not connected. Connect it and try again.");
    case image_missing:
      return expected(ErrorCode::file_missing, "This photo's file is not at its saved place.");
    case synced_shoot: return expected(ErrorCode::unavailable, "Stop syncing this shoot first.");
    case sync_failed:
      // Reported as a defect even though the message invites another try: the words are for the
      // user and the class is for the report.
      return defect(ErrorCode::database,
                    "The change could not be saved for phone sync. Try again.");
    case sync_updating:
      return expected(
          ErrorCode::unavailable,
          "This shoot is still updating from your other devices. Try again in a moment.");
    case scene_not_in_shoot:
      return expected(ErrorCode::invalid_input, "the scene is not in this shoot");
    case image_not_in_shoot:
      return expected(ErrorCode::invalid_input, "the photo is not in this shoot");
    case move_confirmation_required:
      return expected(ErrorCode::unavailable, "confirm moving photos from multiple shoots");
    case history_too_large:
      return expected(ErrorCode::invalid_input,
                      "this selection is too large to keep an exact Undo; try fewer photos");
    case revision_conflict:
      return expected(ErrorCode::conflict, "the decision changed; refresh and try again");
    case job_not_found: return expected(ErrorCode::not_found, "the import was not found");
    case job_not_resumable: return expected(ErrorCode::conflict, "this import cannot be resumed");
    case job_not_stopped: return expected(ErrorCode::conflict, "the import has not stopped yet");
    case internal_error: return defect(ErrorCode::internal, "the operation failed");
    case setting_unreadable:
      return expected(ErrorCode::io, "A copy setting could not be read. Set it again, then copy.");
    case job_not_saved:
      return expected(ErrorCode::io,
                      "What this import did could not be saved in the library. Resume it to save "
                      "it again.");
    case catalog_disk_full:
      return expected(ErrorCode::disk_full,
                      "The library's disk is full, so this could not be saved. Free some space on "
                      "it, then try again.");
    case copy_aborted:
      return expected(ErrorCode::io,
                      "A copied file could not be checked on the destination, so the copy "
                      "stopped. Check that drive, then resume the copy.");
    case trash_not_answering:
      return expected(ErrorCode::timeout,
                      "Some of these photos are still on their way to the Trash, since their drive "
                      "does not answer. Once it does, they go or stay, and you can try again.");
    case folder_not_answering:
      return expected(ErrorCode::timeout,
                      "That folder's drive did not answer, so nothing was started. Check the "
                      "drive, then try again.");
    case catalog_drive_away:
      return expected(ErrorCode::library_unavailable,
                      "Vorlen cannot reach the drive that holds the library. Connect it, then try "
                      "again.");
  }
  // Each enumerator returns above, so only a value outside the enum gets here, for instance one
  // cast from an integer, and that is undefined behaviour.
  std::unreachable();
}

}  // namespace

// The message is copied out of the table, so a factory may replace it afterwards without touching
// the row. A `cause` leaves the message alone and matters only to `classify`. `root_id` stays
// empty until the caller sets it.
BoundaryError::BoundaryError(ImportErrorCode code, std::optional<Failure> cause)
    : code(code), message(meaning_of(code).message), cause(cause) {}

// Edit codes other than a full disk are matched by their name, so an enumerator renamed on one
// side only still compiles but ends as `internal_error`. A full disk goes to `disk_full` instead,
// to have the drive named.
BoundaryError::BoundaryError(const catalog::EditError& error)
    : BoundaryError(error.code == catalog::EditErrorCode::disk_full
                        ? disk_full(error.full_disk_file)
                        : from_core(name_of(error.code))) {
  // The detail goes to the log only; the message shown was already settled by the delegated
  // constructor.
  log_line("edit error: {}", error.message);
}

// Only a full disk is told apart. Other SQLite errors, such as "no such table", become
// `catalog_failed`, which is classified as a defect.
BoundaryError::BoundaryError(const sqlite::Error& error)
    : BoundaryError(error.is_full() ? disk_full(error.database)
                                    : BoundaryError(ImportErrorCode::catalog_failed)) {
  log_line("catalog query failed: {}", error.message);
}

// The code is `catalog_disk_full` whichever text is used, so the class does not depend on whether
// the drive could be named.
BoundaryError BoundaryError::disk_full(std::string_view file) {
  BoundaryError error(ImportErrorCode::catalog_disk_full);
  // With no file there is no disk to name, and the table's general text stands.
  if (file.empty()) return error;
  std::string disk = disk_of(file);
  // Both answers of `disk_of` begin with a lowercase ASCII "t", so replacing one byte makes the
  // start of a sentence: "the drive “Photos”" becomes "The drive “Photos” is full, ...". An answer
  // that began otherwise would be spoiled here.
  disk.front() = 'T';
  error.message = disk +
                  " is full, so this could not be saved in the library. Free some space "
                  "on it, then try again.";
  return error;
}

// Worded for the middle of a sentence, which is why `disk_full` raises the first letter itself.
// The label is looked up for the folder that holds the file, and a missing label is taken to mean
// the computer's own disk.
std::string BoundaryError::disk_of(std::string_view file) {
  const std::optional<files::DisplayLabel> drive = files::drive_label(Path(file).parent_path());
  return drive ? fmt::format("the drive “{}”", drive->text()) : "this computer's disk";
}

// Names that both sides share map by themselves: "copy_aborted" gives `copy_aborted`. An unknown
// name becomes `internal_error`, and so is reported as a defect.
BoundaryError BoundaryError::from_core(std::string_view code) {
  // This code is named differently on the two sides, and without this line it would fall through
  // to `internal_error`.
  if (code == "location_cannot_publish_safely") return ImportErrorCode::location_cannot_publish;
  return from_name<ImportErrorCode>(code).value_or(ImportErrorCode::internal_error);
}

BoundaryError BoundaryError::not_answering(const Path& folder) {
  BoundaryError error(ImportErrorCode::folder_not_answering);
  // The mount table names the drive, so the drive itself is not asked.
  if (const std::optional<files::DisplayLabel> drive = files::drive_label(folder)) {
    // Without a label the table's text is kept, which says "that folder's drive" instead of a
    // name.
    error.message = fmt::format(
        "The drive “{}” did not answer, so nothing was started. Check it, then try again.",
        drive->text());
  }
  return error;
}

// The title goes into the text as given, so the caller passes the wording that the user sees, not
// an internal key.
BoundaryError BoundaryError::unreadable_setting(std::string_view title) {
  BoundaryError error(ImportErrorCode::setting_unreadable);
  error.message = fmt::format(
      "The setting \"{}\" could not be read, so nothing was copied. Set it again, then copy.",
      title);
  return error;
}

// Looks the class up by code and not by message, so errors with a replaced text are classed like
// the plain ones. A cause, when there is one, wins: `catalog_failed` with an expected `io` cause
// is reported as that, not as a database defect.
Failure classify(const BoundaryError& error) {
  return error.cause.value_or(meaning_of(error.code).failure);
}

}  // namespace vorlen
