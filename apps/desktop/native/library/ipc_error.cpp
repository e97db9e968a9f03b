/*
 * Turns failures of the catalog and of library roots into errors with a code and a message for the
 * interface, logs their full text, and sorts each code into the kind of failure that is reported.
 * The converting constructors and the named factories build the errors; classify reads them
 * afterwards, and a cause set on the error wins over its code. The parsers at the end read ids and
 * times from decimal text and fail with the same error type.
 */
#include "native/library/ipc_error.h"

#include "base/log.h"
#include "base/text.h"

namespace vorlen::ipc {
namespace {

// Whether the error's own text tells the user something that they can act on.
bool speaks_to_user(catalog::RootErrorCode code) {
  using enum catalog::RootErrorCode;
  // The test is on the enumerator's own spelling, so a new root code whose name begins with
  // relink_ shows its text to the user without a change here.
  return name_of(code).starts_with("relink_") || code == root_not_empty ||
         code == trial_restricted || code == vrn_257_required || code == path_key_collision;
}

IpcResult<std::int64_t> parse_positive(std::string_view text, IpcErrorCode code,
                                       const char* message) {
  // Text that is no number, or too large for 64 bits, becomes 0 and fails the check below just as
  // zero and negatives do: "1e3" and "-7" are both refused, while "007" gives 7.
  const std::int64_t value = text::parse_integer<std::int64_t>(text).value_or(0);
  if (value < 1) return fail(IpcErrorDto(code, message));
  return value;
}

}  // namespace

IpcErrorDto::IpcErrorDto(const catalog::QueryError& error)
    : IpcErrorDto(IpcErrorCode::query_failed, "the catalog query failed") {
  log_line("catalog query failed: {}", error.message);
}

// The root code is matched to an IPC code by name, so both enums must spell it alike; a name
// without a match becomes internal_error. A root_not_empty error keeps its own message, while
// root_catalog_failed keeps its code but gets the general text.
IpcErrorDto::IpcErrorDto(const catalog::RootError& error)
    : IpcErrorDto(
          from_name<IpcErrorCode>(name_of(error.code)).value_or(IpcErrorCode::internal_error),
          speaks_to_user(error.code) ? error.message : "the library root operation failed") {
  // The JSON record lists only code and message, so this id stays on the native side.
  root_id = error.root_id;
  log_line("library root operation failed: {}", error.message);
}

IpcErrorDto IpcErrorDto::no_catalog() {
  return {IpcErrorCode::no_catalog_open, "no catalog is open"};
}

IpcErrorDto IpcErrorDto::page_size(std::uint32_t min, std::uint32_t max) {
  return {IpcErrorCode::page_size_out_of_range,
          fmt::format("the requested page size must be between {} and {}", min, max)};
}

IpcErrorDto IpcErrorDto::query_too_long(std::size_t limit) {
  return {IpcErrorCode::query_text_too_long,
          fmt::format("the search text must be at most {} characters", limit)};
}

// Both codes get the same text, so only the code tells them apart: search_stale is classified as
// an expected conflict, query_failed as a database defect.
IpcErrorDto IpcErrorDto::search_ended(IpcErrorCode code) {
  return {code, "the search scope changed or query failed"};
}

IpcErrorDto IpcErrorDto::not_answering(const std::optional<std::string>& drive) {
  return {IpcErrorCode::drive_not_answering, drive ? fmt::format("“{}” does not answer", *drive)
                                                   : "the folder's drive does not answer"};
}

Failure classify(IpcErrorCode code) {
  using enum IpcErrorCode;
  // There is no default case, and a value that matches none runs into std::unreachable, which is
  // undefined behaviour. A new code therefore needs its case here.
  switch (code) {
    case internal_error: return Failure::defect(ErrorCode::internal);
    case no_catalog_open: return Failure::expected(ErrorCode::library_unavailable);
    case query_failed:
    case root_catalog_failed: return Failure::defect(ErrorCode::database);
    case search_invalid:
    case invalid_root_path:
    case invalid_root_kind:
    case root_overlap:
    case root_elsewhere:
    case root_separator_mismatch:
    case unsafe_image_path:
    case too_many_images:
    case path_key_collision:
    case relink_size_mismatch:
    case relink_fingerprint_mismatch:
    case relink_unverifiable:
    case relink_outside_roots:
    case path_key_failed:
    case query_text_too_long: return Failure::expected(ErrorCode::invalid_input);
    case search_stale:
    case relink_retry: return Failure::expected(ErrorCode::conflict);
    case root_not_found: return Failure::expected(ErrorCode::not_found);
    case root_not_empty:
    case trial_restricted:
    case vrn_257_required:
    case upgrade_state_blocked:
    case upgrade_journal_unavailable:
    case relink_target_unopenable:
    case relink_identity_unavailable: return Failure::expected(ErrorCode::unavailable);
    case relink_target_missing: return Failure::expected(ErrorCode::file_missing);
    case relink_protected: return Failure::expected(ErrorCode::permission_denied);
    case relink_identity_read: return Failure::expected(ErrorCode::io);
    // These share ErrorCode::invalid_input with codes such as query_text_too_long, but count as
    // defects rather than expected failures. A timestamp that does not parse lands here too,
    // through invalid_id.
    case page_size_out_of_range:
    case invalid_root_id:
    case invalid_id: return Failure::defect(ErrorCode::invalid_input);
    case drive_not_answering: return Failure::expected(ErrorCode::timeout);
  }
  std::unreachable();
}

Failure classify(const IpcErrorDto& error) {
  // The argument of value_or is evaluated even when a cause is set, so the code must be a valid
  // enumerator in either case.
  return error.cause.value_or(classify(error.code));
}

IpcResult<std::int64_t> parse_id(std::string_view text) {
  return parse_positive(text, IpcErrorCode::invalid_id, "an id must be a positive decimal string");
}

IpcResult<std::int64_t> root_id(std::string_view text) {
  return parse_positive(text, IpcErrorCode::invalid_root_id,
                        "root id must be a positive decimal string");
}

// Unlike an id, a time may be zero or negative: "-1" gives -1.
IpcResult<std::int64_t> parse_timestamp(std::string_view text) {
  if (const auto value = text::parse_integer<std::int64_t>(text)) return *value;
  return fail(IpcErrorDto(IpcErrorCode::invalid_id, "a timestamp must be a decimal string"));
}

}  // namespace vorlen::ipc
