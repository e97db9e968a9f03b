#pragma once

#include <map>

#include "base/sqlite/connection.h"
#include "files/digest.h"
#include "import/jobs/record.h"
#include "import/shoots/days.h"

// The durable memory of a copy: a row for each file, written around every step that changes the
// disk, so that after a crash the rows alone say what is there and what is left to do.
namespace vorlen::import::copy::ledger {

using record::JobId;
using sqlite::Connection;

NAMED_ENUM(FileKind, photo, sidecar, other);
NAMED_ENUM(FileState, planned, copying, publishing, published, catalogued, recorded, failed, unsafe,
           blocked, duplicate, skipped);
NAMED_ENUM(FileError, other_files_off, same_name, file_unreadable, source_changed, verify_failed,
           write_failed, sidecar_name_taken, publish_unsupported, name_invalid,
           sidecar_parent_missing, temp_left, durability_failed);

// A temporary file. Its name is recorded before it is made, its identity right after.
struct TempRecord {
  std::optional<std::string> rel = {};
  std::optional<std::string> device = {};
  std::optional<std::string> inode = {};

  void identify(files::FileId id);
  std::optional<files::FileId> identity() const;
};

// What the inventory learns of a file.
struct NewFile {
  std::string rel;
  std::uint64_t size = 0;
  files::FileTime modified;
  std::optional<std::int64_t> capture_ts;
  std::optional<std::string> camera;
  std::uint32_t photo_seq = 0;  // A RAW and its JPEG share one.
  std::string shoot_key;
  FileKind kind = FileKind::photo;
  std::optional<std::int64_t> parent_seq;  // Of a sidecar's photo.
  std::optional<std::string> quick_fp;     // Of a photo, as the inventory read it.
};

struct FileRow {
  std::int64_t id = 0;
  std::int64_t seq = 0;
  NewFile src;
  FileState state = FileState::planned;
  std::optional<FileError> error_code;
  TempRecord temp;
  std::optional<std::string> intended_rel;
  std::optional<std::string> final_rel;
  std::optional<std::string> expected_hash;
  std::optional<std::string> quick_fp;
  std::optional<std::int64_t> duplicate_image_id;
  bool verify_cached = false;

  void take_content(const files::Digest& digest);
  bool has_content(const files::Digest& digest) const { return digest.hash == expected_hash; }
};
using Rows = std::vector<FileRow>;

struct Totals {
  std::uint64_t total = 0;
  std::uint64_t bytes = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t copied = 0;
  std::uint64_t done = 0;  // Catalogued or recorded.
  std::uint64_t duplicate = 0;
  std::uint64_t failed = 0;  // Or blocked.
  std::uint64_t unsafe = 0;
  std::uint64_t skipped = 0;  // Not counting other files that were not asked for.
  std::uint64_t unconfirmed = 0;
  std::uint64_t unconfirmed_local = 0;  // Of those, the ones that are not on a network share.
  std::uint64_t verify_cached = 0;
  std::uint64_t other_copied = 0;
  std::uint64_t sidecars_copied = 0;
  std::uint64_t photos = 0;
};

struct Numbers {
  std::int64_t seq = 1;
  std::uint32_t photo_seq = 1;
};

struct BatchLimits {
  std::size_t rows = 64;
  std::uint64_t bytes = std::uint64_t{512} << 20;
};

// The rows of a job that meet an SQL `condition`, in order, from after `after_seq`.
SqlResult<Rows> select(Connection& db, JobId job, std::string_view condition,
                       std::int64_t limit = -1, std::int64_t after_seq = 0);
// The photos of one frame, its RAW and its JPEG, in order.
SqlResult<Rows> load_frame(Connection& db, JobId job, std::uint32_t photo_seq);
SqlResult<std::optional<FileRow>> load_seq(Connection& db, JobId job, std::int64_t seq);
SqlResult<std::optional<FileRow>> load_source(Connection& db, JobId job, std::string_view src_rel);
// The next rows to work on. A sidecar never shares a batch with its photo, whose name it follows.
SqlResult<Rows> next_batch(Connection& db, JobId job, BatchLimits limits);

SqlResult<Numbers> next_numbers(Connection& db, JobId job);
SqlResult<Totals> totals(Connection& db, JobId job);
// When the photos of each shoot were taken. A photo that the library likely has from another
// import is no part of it, since the copy will skip it.
SqlResult<std::map<std::string, CaptureHours>> shoot_times(Connection& db, JobId job);
SqlResult<std::uint64_t> bytes_remaining(Connection& db, JobId job, bool with_other_files);
SqlResult<bool> has_sidecar(Connection& db, JobId job, const FileRow& photo);
// Whether another file of the job was published under this row's final name.
SqlResult<bool> is_name_claimed(Connection& db, JobId job, const FileRow& row);

SqlResult<void> insert_planned(Connection& db, JobId job, std::int64_t first_seq,
                               std::span<const NewFile> new_files);
// Gives what failed in an earlier run another try.
SqlResult<void> reopen_for_resume(Connection& db, JobId job);
SqlResult<void> set_state(Connection& db, std::int64_t id, FileState state,
                          std::optional<FileError> error = std::nullopt);
SqlResult<void> mark_copying(Connection& db, std::int64_t id);
SqlResult<void> set_temp(Connection& db, std::int64_t id, const TempRecord& temp);
// Back to `planned`, with no name and no hash.
SqlResult<void> reset(Connection& db, std::int64_t id);
// Stores the names and hashes of these rows, and returns once a power cut cannot lose them.
SqlResult<void> record_intent(Connection& db, std::span<const FileRow> rows, bool network);
// Each row is `published` or `unsafe`. On a network share no flush confirms durability.
SqlResult<void> mark_published(Connection& db, std::span<const FileRow> rows, bool network);
SqlResult<void> mark_duplicate(Connection& db, const FileRow& row);

// Runs `write` in a transaction that is on the disk when this returns.
SqlResult<void> durably(Connection& db, const std::function<SqlResult<void>()>& write);

}  // namespace vorlen::import::copy::ledger
