/*
 * Wraps the errors of the store, the source guard, the decoder and the database in one
 * SchedulerError. The wrapping constructors first delegate to the one that takes a Kind, which
 * sets the fixed message, and then add the inner details. Callers can thus rely on kind and
 * message being set, while store, source, database and drive are filled only where they apply. The
 * failures of root_of and check_photo_names come back in the same type.
 */
#include "preview/scheduler/error.h"

#include "base/unicode.h"
#include "files/pinned_source.h"
#include "preview/cache_layout.h"

namespace vorlen::preview {
namespace {

using Kind = SchedulerError::Kind;

const char* message_of(Kind kind) {
  switch (kind) {
    // The texts that end in a colon and a space are completed by the constructors that wrap
    // another error.
    case Kind::store: return "preview store failed: ";
    case Kind::source: return "source guard failed: ";
    case Kind::preview: return "preview decode failed: ";
    case Kind::database: return "upgrade database failed: ";
    case Kind::bad_relative_path: return "relative source path must be UTF-8";
    case Kind::source_changed: return "source changed since initial preview";
    case Kind::cancelled: return "preview operation cancelled";
    case Kind::queue_full: return "first-pass queue is full";
    case Kind::identity_out_of_range:
      return "source identity is outside the database integer range";
    case Kind::previously_failed: return "source previously failed first-pass decode";
    case Kind::drive_not_answering: return "the source's drive did not answer";
    case Kind::not_at_its_path: return "another file has taken the photo's place";
  }
  // The switch has no default, so compilers can warn about a new Kind that has no text; reaching
  // this point is undefined behaviour.
  std::unreachable();
}

}  // namespace

// A failure that was recorded is one that no decoder got past, for the file as it still is.
SchedulerError::SchedulerError(Kind kind)
    : kind(kind), message(message_of(kind)), undecodable(kind == Kind::previously_failed) {}

SchedulerError::SchedulerError(const StoreError& error) : SchedulerError(Kind::store) {
  message += error.message;
  store = error.kind;
}

SchedulerError::SchedulerError(const files::SourceGuardError& error)
    : SchedulerError(Kind::source) {
  message += error.message();
  source = error;
}

// A cancelled decode becomes Kind::cancelled with the plain message, and does not mark the file
// undecodable, since it says nothing about the file.
SchedulerError::SchedulerError(const PreviewError& error)
    : SchedulerError(error.kind == PreviewError::Kind::cancelled ? Kind::cancelled
                                                                 : Kind::preview) {
  if (kind == Kind::preview) message += error.message;
  undecodable = kind == Kind::preview && error.is_permanent();
}

SchedulerError::SchedulerError(const sqlite::Error& error) : SchedulerError(Kind::database) {
  message += error.message;
  database = error;
}

bool SchedulerError::is_cancelled() const {
  // A cancel inside the store keeps Kind::store, so looking at kind alone would miss it.
  return kind == Kind::cancelled || store == StoreError::Kind::cancelled;
}

SchedulerError not_answering(files::DriveRef drive) {
  SchedulerError error(Kind::drive_not_answering);
  error.drive = std::move(drive);
  return error;
}

SchedulerResult<files::RootHandle> root_of(const files::LibraryRoots& roots, std::int64_t root_id) {
  files::SourceResult<files::RootHandle> root = roots.get_or_open(root_id);
  if (root) return std::move(*root);
  if (root.error().kind == files::SourceGuardError::Kind::root_not_answering) {
    // The drive is not known here, so the error carries none.
    return fail(not_answering(nullptr));
  }
  return fail(root.error());
}

SchedulerResult<void> check_photo_names(std::string_view uid, std::string_view relative_path) {
  if (!is_valid_key(uid)) return fail(StoreError::invalid_uid());
  if (!files::is_plain_relative(relative_path) || !unicode::is_valid(relative_path)) {
    return fail(Kind::bad_relative_path);
  }
  return {};
}

}  // namespace vorlen::preview
