#pragma once

#include "base/json/record.h"
#include "catalog/roots/root_error.h"
#include "catalog/store/image_source.h"

namespace vorlen::ipc {

// Codes are only ever added, and each keeps its name and its place.
NAMED_ENUM(IpcErrorCode, internal_error, no_catalog_open, query_failed, search_invalid,
           search_stale, invalid_root_path, invalid_root_kind, root_not_found, root_overlap,
           root_not_empty, trial_restricted, vrn_257_required, upgrade_state_blocked,
           upgrade_journal_unavailable, relink_target_missing, relink_target_unopenable,
           root_separator_mismatch, relink_retry, unsafe_image_path, too_many_images,
           path_key_collision, relink_protected, relink_identity_unavailable, relink_size_mismatch,
           relink_fingerprint_mismatch, relink_unverifiable, relink_identity_read,
           relink_outside_roots, path_key_failed, root_catalog_failed, page_size_out_of_range,
           query_text_too_long, invalid_root_id, invalid_id, drive_not_answering, root_elsewhere);

// The error of the commands that browse and search the catalog and look after its roots.
struct IpcErrorDto {
  IpcErrorCode code = IpcErrorCode::internal_error;
  std::string message;
  std::optional<Failure> cause;         // Reported in place of what `code` stands for.
  std::optional<std::int64_t> root_id;  // Of `root_elsewhere`: the folder of the library it is.

  IpcErrorDto() = default;
  IpcErrorDto(IpcErrorCode code, std::string message, std::optional<Failure> cause = std::nullopt)
      : code(code), message(std::move(message)), cause(cause) {}
  // These write the whole failure to standard error, and keep what is fit for the user.
  IpcErrorDto(const catalog::QueryError& error);
  IpcErrorDto(const sqlite::Error& error) : IpcErrorDto(catalog::QueryError(error)) {}
  IpcErrorDto(const catalog::RootError& error);

  static IpcErrorDto no_catalog();
  static IpcErrorDto page_size(std::uint32_t min, std::uint32_t max);
  static IpcErrorDto query_too_long(std::size_t limit);
  // `code` is `search_stale` or `query_failed`.
  static IpcErrorDto search_ended(IpcErrorCode code);
  // A look at a folder that its drive did not answer in time; `drive` is the drive's name.
  static IpcErrorDto not_answering(const std::optional<std::string>& drive);
};
JSON_RECORD(IpcErrorDto, code, message);

Failure classify(IpcErrorCode code);
Failure classify(const IpcErrorDto& error);

template <class T>
using IpcResult = Result<T, IpcErrorDto>;

// Ids and times cross as decimal strings. An id is positive.
IpcResult<std::int64_t> parse_id(std::string_view text);
IpcResult<std::int64_t> root_id(std::string_view text);
IpcResult<std::int64_t> parse_timestamp(std::string_view text);

}  // namespace vorlen::ipc
