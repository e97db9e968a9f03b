/*
 * Builds the errors of an import, each a code for programs and a message for people. Constructors
 * convert failures of the catalog's layers, and named functions make the import's own. A full disk
 * gets the code "catalog_disk_full" from either kind of catalog error, so callers need to test for
 * only one.
 */
#include "import/error.h"

#include <fmt/core.h>

#include "catalog/store/edit_error.h"

namespace vorlen::import {

ImportError::ImportError(const sqlite::Error& error)
    : ImportError(catalog_failed("catalog error: " + error.message)) {
  // The error starts out as "import_catalog_failed"; a full disk replaces the code but keeps the
  // message.
  if (error.is_full()) {
    code = "catalog_disk_full";
    full_disk_file = error.database;
  }
}

// Codes other than that of a full disk pass through under their own names.
ImportError::ImportError(const catalog::EditError& error)
    : ImportError(error.code == catalog::EditErrorCode::disk_full ? "catalog_disk_full"
                                                                  : name_of(error.code),
                  error.message) {
  full_disk_file = error.full_disk_file;
}

// Going through `EditError` gives a full disk the same treatment here.
ImportError::ImportError(const upgrade::TrialError& error)
    : ImportError(catalog::EditError(error)) {}

ImportError ImportError::no_catalog() {
  return {"no_catalog_open", "no catalog is open"};
}

ImportError ImportError::invalid_request(std::string_view detail) {
  return {"invalid_import_request", fmt::format("invalid import request: {}", detail)};
}

ImportError ImportError::root_not_found() {
  return {"root_not_found", "library root not found"};
}

ImportError ImportError::root_unavailable(std::string_view reason) {
  std::string message = "library root is unavailable";
  // Without a reason the message ends before the colon; with "offline" it reads "library root is
  // unavailable: offline".
  if (!reason.empty()) message.append(": ").append(reason);
  return {"root_unavailable", std::move(message)};
}

ImportError ImportError::target_not_found() {
  return {"import_target_not_found", "the folder to import was not found under the root"};
}

ImportError ImportError::shoot_not_found() {
  return {"shoot_not_found", "shoot not found"};
}

ImportError ImportError::too_many_subfolders() {
  return {"too_many_subfolders", fmt::format("more than {} subfolders", max_shoot_keys)};
}

ImportError ImportError::copy_overlaps_source() {
  return {"copy_destination_overlaps_source", "the copy destination overlaps the source"};
}

ImportError ImportError::cannot_publish_safely() {
  return {"location_cannot_publish_safely", "the destination cannot take copies safely"};
}

ImportError ImportError::probe_cleanup() {
  return {"location_probe_cleanup", "the check of the destination could not clean up"};
}

ImportError ImportError::catalog_failed(std::string why) {
  return {"import_catalog_failed", std::move(why)};
}

}  // namespace vorlen::import
