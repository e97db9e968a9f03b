/*
 * Translates a LibraryError into what the interface is told, and keeps no state. refusal_status
 * covers the errors that are a whole status of their own, and answers nullopt for the rest.
 * reopen_cause covers a reopening that failed and names a cause for whatever it is given, with
 * Other as the last resort.
 */
#include "native/library/lifecycle/library_status.h"

namespace vorlen::library {
namespace {

cause::ReopenCause cause_of_missing_folder(const Path& folder) {
  std::optional<files::DisplayLabel> drive = files::drive_label(folder);
  // A folder without a drive label counts as not found, whether or not it can be reached.
  if (!drive || files::is_drive_connected(folder)) return cause::NotFound{};
  return cause::CatalogOffline{std::move(drive)};
}

}  // namespace

std::optional<LibraryStatus> refusal_status(const LibraryError& error) {
  switch (error.code) {
    case LibraryErrorCode::library_in_use:
      return status::LockRefused{error.message, status::LockRefusal::in_use};
    case LibraryErrorCode::lock_unavailable: {
      using enum catalog::LeaseError::Kind;
      const auto refusal = error.lease == not_writable ? status::LockRefusal::not_writable
                           : error.lease == read_only  ? status::LockRefusal::read_only
                                                       : status::LockRefusal::lock_failed;
      return status::LockRefused{error.message, refusal};
    }
    case LibraryErrorCode::network_catalog: return status::NetworkCatalog{error.message};
    default: return std::nullopt;
  }
}

cause::ReopenCause reopen_cause(const LibraryError& error, const Path& folder) {
  using enum LibraryErrorCode;
  switch (error.code) {
    case not_allowed:
    case legacy:
    case invalid_catalog: return cause::Unreadable{};
    case not_found: return cause::NotFound{};
    case timed_out: return cause::TimedOut{};
    case busy: return cause::Busy{};
    case damaged: return cause::Damaged{};
    case needs_recovery: return cause::NeedsRecovery{};
    case upgrade_failed: {
      cause::UpgradeFailed failed;
      // Zero means that room was not the trouble, so the field stays empty.
      if (error.room_needed != 0) failed.room_needed = json::Decimal{error.room_needed};
      return failed;
    }
    default: break;
  }
  // Asked last, so a not_found code has already answered NotFound without a look at the drive.
  if (classify(error).code == ErrorCode::file_missing) return cause_of_missing_folder(folder);
  return cause::Other{};
}

}  // namespace vorlen::library
