#pragma once

#include "base/sqlite/error.h"
#include "files/drive.h"
#include "files/library_roots.h"
#include "preview/store/error.h"

namespace vorlen::preview {

// Why a first preview or an upgrade was not queued or not made.
struct SchedulerError {
  enum class Kind {
    store,
    source,
    preview,
    database,
    bad_relative_path,
    source_changed,
    cancelled,
    queue_full,
    identity_out_of_range,
    previously_failed,
    // The original's drive did not answer within the limit; the read goes on without its caller.
    drive_not_answering,
    // The photo is no longer the one at its path, as when its folder was filled again.
    not_at_its_path,
  };

  Kind kind;
  std::string message;
  // No decoder could make a preview of the file, and none will until it changes.
  bool undecodable = false;
  std::optional<StoreError::Kind> store;
  std::optional<files::SourceGuardError> source;
  std::optional<sqlite::Error> database;
  // Of `drive_not_answering`: the drive that did not answer, where it is known.
  files::DriveRef drive;

  SchedulerError(const StoreError& error);
  SchedulerError(const files::SourceGuardError& error);
  SchedulerError(const PreviewError& error);
  SchedulerError(const sqlite::Error& error);
  // For the kinds that wrap no other error.
  SchedulerError(Kind kind);

  bool is_cancelled() const;
  // Whether the photo left the catalog while its preview was being made.
  bool is_removed() const { return store == StoreError::Kind::removed; }
};

template <class T>
using SchedulerResult = Result<T, SchedulerError>;

// `drive_not_answering`, of `drive`.
SchedulerError not_answering(files::DriveRef drive);

// The root's open folder, never waited for. One that has still to open again on its drive is on a
// drive that does not answer, as far as background work can tell: it costs no attempt, and waits
// for it.
SchedulerResult<files::RootHandle> root_of(const files::LibraryRoots& roots, std::int64_t root_id);

// Refuses a uid or a path that could lead out of its folder.
SchedulerResult<void> check_photo_names(std::string_view uid, std::string_view relative_path);

}  // namespace vorlen::preview
