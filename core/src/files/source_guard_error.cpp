/*
 * Turns a source error into three forms: a sentence, a short code and a failure class. Both texts
 * spell the kind of a system error through `kind_name`, while `classify` hands that kind to the
 * classification of I/O errors. The switches without a default end in `std::unreachable`, which is
 * undefined behaviour to reach, so a new kind needs a case of its own in each of them.
 */
#include "files/source_guard_error.h"

#include <fmt/core.h>

namespace vorlen::files {

// The numbers come from the error itself: `too_large` with `bytes` 300 and `max` 200 gives "source
// is 300 bytes, over the 200-byte limit".
std::string SourceGuardError::message() const {
  switch (kind) {
    case Kind::unsafe_rel_path: return "source path is not a plain relative path";
    case Kind::root: return fmt::format("library root could not be opened: {}", kind_name(io));
    case Kind::root_unavailable: return "library root is unavailable";
    case Kind::root_not_answering: return "the drive of the library root does not answer";
    case Kind::open:
      return fmt::format("source could not be opened under its root: {}", kind_name(io));
    case Kind::not_a_file: return "source is not a regular file";
    // This is the very text that the user is told, so a change to the constant changes this
    // message too.
    case Kind::link: return std::string(replaced_by_link);
    case Kind::read: return fmt::format("source could not be read: {}", kind_name(io));
    case Kind::too_large:
      return fmt::format("source is {} bytes, over the {}-byte limit", bytes, max);
    case Kind::allocation: return fmt::format("could not allocate {} bytes for the source", bytes);
  }
  std::unreachable();
}

// The system error or the byte count follows in brackets: `read` with `timed_out` gives
// "source_read(TimedOut)". The codes for a root that is unavailable or does not answer carry no
// "source_" prefix, so a search by that prefix misses them.
std::string SourceGuardError::diagnostic() const {
  switch (kind) {
    case Kind::unsafe_rel_path: return "source_unsafe_rel_path";
    case Kind::root: return fmt::format("source_root({})", kind_name(io));
    case Kind::root_unavailable: return "root_unavailable";
    case Kind::root_not_answering: return "root_not_answering";
    case Kind::open: return fmt::format("source_open({})", kind_name(io));
    case Kind::not_a_file: return "source_not_a_file";
    case Kind::link: return "source_link";
    case Kind::read: return fmt::format("source_read({})", kind_name(io));
    // Gives the size alone; the limit appears only in the message.
    case Kind::too_large: return fmt::format("source_too_large({})", bytes);
    case Kind::allocation: return fmt::format("source_allocation({})", bytes);
  }
  std::unreachable();
}

Failure classify(const SourceGuardError& error) {
  using enum SourceGuardError::Kind;
  switch (error.kind) {
    case root:
    case open:
    // Calls the overload for `IoError`, not this function again. Only the kind is passed on, so
    // whether the root, the opening or the reading failed no longer shows in the result.
    case read: return classify(IoError{error.io, {}});
    case root_unavailable: return Failure::expected(ErrorCode::library_unavailable);
    case root_not_answering: return Failure::expected(ErrorCode::timeout);
    case link: return Failure::expected(ErrorCode::file_missing);
    case unsafe_rel_path: return Failure::expected(ErrorCode::permission_denied);
    // Takes `not_a_file`, `too_large` and `allocation`. A kind added later would land here as
    // well, without a warning about a missing case.
    default: return Failure::expected(ErrorCode::unavailable);
  }
}

// The views point to string literals and so stay valid for the whole run. The spelling does not
// always follow the enumerator, as `read_only` gives "ReadOnlyFilesystem", so it has to be written
// out for each kind.
std::string_view kind_name(IoErrorKind kind) {
  using enum IoErrorKind;
  switch (kind) {
    case not_found: return "NotFound";
    case permission_denied: return "PermissionDenied";
    case connection_refused: return "ConnectionRefused";
    case connection_reset: return "ConnectionReset";
    case host_unreachable: return "HostUnreachable";
    case network_unreachable: return "NetworkUnreachable";
    case connection_aborted: return "ConnectionAborted";
    case not_connected: return "NotConnected";
    case addr_in_use: return "AddrInUse";
    case addr_not_available: return "AddrNotAvailable";
    case network_down: return "NetworkDown";
    case broken_pipe: return "BrokenPipe";
    case already_exists: return "AlreadyExists";
    case would_block: return "WouldBlock";
    case not_a_directory: return "NotADirectory";
    case is_a_directory: return "IsADirectory";
    case directory_not_empty: return "DirectoryNotEmpty";
    case read_only: return "ReadOnlyFilesystem";
    case filesystem_loop: return "FilesystemLoop";
    case stale_network_file_handle: return "StaleNetworkFileHandle";
    case invalid_input: return "InvalidInput";
    case invalid_data: return "InvalidData";
    case timed_out: return "TimedOut";
    case write_zero: return "WriteZero";
    case storage_full: return "StorageFull";
    case not_seekable: return "NotSeekable";
    case quota_exceeded: return "QuotaExceeded";
    case file_too_large: return "FileTooLarge";
    case resource_busy: return "ResourceBusy";
    case executable_file_busy: return "ExecutableFileBusy";
    case deadlock: return "Deadlock";
    case crosses_devices: return "CrossesDevices";
    case too_many_links: return "TooManyLinks";
    case invalid_filename: return "InvalidFilename";
    case argument_list_too_long: return "ArgumentListTooLong";
    case interrupted: return "Interrupted";
    case unsupported: return "Unsupported";
    case unexpected_eof: return "UnexpectedEof";
    case out_of_memory: return "OutOfMemory";
    case in_progress: return "InProgress";
    case too_many_open_files: return "TooManyOpenFiles";
    // Also what a source error shows when its `io` was left unset, since this is the field's
    // default.
    case other: return "Other";
    case uncategorized: return "Uncategorized";
  }
  std::unreachable();
}

}  // namespace vorlen::files
