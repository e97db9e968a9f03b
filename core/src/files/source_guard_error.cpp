#include "files/source_guard_error.h"

#include <fmt/core.h>

namespace vorlen::files {

std::string SourceGuardError::message() const {
  switch (kind) {
    case Kind::unsafe_rel_path: return "source path is not a plain relative path";
    case Kind::root: return fmt::format("library root could not be opened: {}", kind_name(io));
    case Kind::root_unavailable: return "library root is unavailable";
    case Kind::open:
      return fmt::format("source could not be opened under its root: {}", kind_name(io));
    case Kind::not_a_file: return "source is not a regular file";
    case Kind::read: return fmt::format("source could not be read: {}", kind_name(io));
    case Kind::too_large:
      return fmt::format("source is {} bytes, over the {}-byte limit", bytes, max);
    case Kind::allocation: return fmt::format("could not allocate {} bytes for the source", bytes);
  }
  std::unreachable();
}

std::string SourceGuardError::diagnostic() const {
  switch (kind) {
    case Kind::unsafe_rel_path: return "source_unsafe_rel_path";
    case Kind::root: return fmt::format("source_root({})", kind_name(io));
    case Kind::root_unavailable: return "root_unavailable";
    case Kind::open: return fmt::format("source_open({})", kind_name(io));
    case Kind::not_a_file: return "source_not_a_file";
    case Kind::read: return fmt::format("source_read({})", kind_name(io));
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
    case read: return classify(IoError{error.io, {}});
    case root_unavailable: return Failure::expected(ErrorCode::library_unavailable);
    case unsafe_rel_path: return Failure::expected(ErrorCode::permission_denied);
    default: return Failure::expected(ErrorCode::unavailable);
  }
}

std::string_view kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::not_found: return "NotFound";
    case IoErrorKind::permission_denied: return "PermissionDenied";
    case IoErrorKind::read_only: return "ReadOnlyFilesystem";
    case IoErrorKind::already_exists: return "AlreadyExists";
    case IoErrorKind::not_a_directory: return "NotADirectory";
    case IoErrorKind::is_a_directory: return "IsADirectory";
    case IoErrorKind::directory_not_empty: return "DirectoryNotEmpty";
    case IoErrorKind::storage_full: return "StorageFull";
    case IoErrorKind::timed_out: return "TimedOut";
    case IoErrorKind::would_block: return "WouldBlock";
    case IoErrorKind::interrupted: return "Interrupted";
    case IoErrorKind::invalid_input: return "InvalidInput";
    case IoErrorKind::invalid_data: return "InvalidData";
    case IoErrorKind::unexpected_eof: return "UnexpectedEof";
    case IoErrorKind::unsupported: return "Unsupported";
    case IoErrorKind::other: return "Other";
  }
  std::unreachable();
}

}  // namespace vorlen::files
