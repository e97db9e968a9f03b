/*
 * Replaces files by way of a temporary neighbour: the contents go into a randomly named file in
 * the same folder, are synced and then renamed over the target, after which the folder is synced.
 * A `TempFile` points to its folder for as long as it has a file to remove, and its destructor
 * does the removing. Files whose process ended before that are found again by their name and age.
 */
#include "files/replace_file.h"

#include <algorithm>
#include <chrono>

#include "base/uuid.h"

namespace vorlen::files {
namespace {

constexpr std::string_view temp_prefix = ".vorlen-";
constexpr std::string_view temp_suffix = ".tmp";
constexpr std::size_t uuid_digits = 32;

FileTime file_time(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  // Rounds towards the past, so that the nanoseconds are never negative: a quarter of a second
  // before the epoch becomes second -1 and 750000000 nanoseconds.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  return {seconds.count(),
          static_cast<std::uint32_t>(std::chrono::nanoseconds(since - seconds).count())};
}

// Taken as the program is loaded, before any of its threads can make a file.
const FileTime began = file_time(std::chrono::system_clock::now());

IoResult<bool> remove_if_stale(const Dir& dir, const std::string& name, FileTime cut_off) {
  const Metadata entry = TRY(dir.stat(name));
  // A file modified exactly at the cut-off is kept.
  if (!entry.is_file() || entry.modified >= cut_off) return false;
  TRY(dir.remove_file(name));
  return true;
}

}  // namespace

TempFile::TempFile(File file, const Dir& dir, std::string name)
    : File(std::move(file)), dir_(&dir), name_(std::move(name)) {}

// Clearing the other's pointer leaves one owner; otherwise the destructor of the moved-from object
// would remove the file.
TempFile::TempFile(TempFile&& other) noexcept
    : File(static_cast<File&&>(other)),
      dir_(std::exchange(other.dir_, nullptr)),
      name_(std::move(other.name_)) {}

TempFile::~TempFile() {
  if (dir_ != nullptr) (void)dir_->remove_file(name_);
}

IoResult<TempFile> TempFile::create(const Dir& dir, std::uint32_t permissions) {
  std::string name = std::string(temp_prefix) + Uuid::v4().simple() + std::string(temp_suffix);
  File file = TRY(dir.create_new(name, permissions));
  return TempFile(std::move(file), dir, std::move(name));
}

bool TempFile::is_temp_name(std::string_view name) {
  if (!name.starts_with(temp_prefix) || !name.ends_with(temp_suffix)) return false;
  // The prefix ends in a character that the suffix lacks, so the two cannot overlap and this
  // length cannot wrap below zero.
  const std::string_view id =
      name.substr(temp_prefix.size(), name.size() - temp_prefix.size() - temp_suffix.size());
  return id.size() == uuid_digits && std::ranges::all_of(id, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

IoResult<void> TempFile::publish_as(std::string_view name) && {
  // If the rename fails, the pointer stays set and the destructor still removes the file.
  TRY(dir_->rename(name_, *dir_, name));
  dir_ = nullptr;
  return {};
}

IoResult<void> TempFile::publish_as_new(std::string_view name) && {
  TRY(dir_->rename_noreplace(name_, *dir_, name));
  dir_ = nullptr;
  return {};
}

FileTime process_began() {
  return began;
}

IoResult<std::size_t> remove_stale_temp_files(const Dir& dir, FileTime cut_off) {
  std::size_t removed = 0;
  std::optional<IoError> first_failure;
  for (const DirEntry& entry : TRY(dir.list())) {
    if (!TempFile::is_temp_name(entry.name)) continue;
    const IoResult<bool> gone = remove_if_stale(dir, entry.name, cut_off);
    if (gone && *gone) ++removed;
    // A file that vanished between the listing and its removal is gone as wanted, so it does not
    // count as a failure.
    if (!gone && gone.error().kind != IoErrorKind::not_found && !first_failure) {
      first_failure = gone.error();
    }
  }
  if (first_failure) return fail(*first_failure);
  return removed;
}

IoResult<void> replace_file(const Dir& dir, std::string_view name, ByteView contents,
                            std::uint32_t permissions) {
  TempFile temp = TRY(TempFile::create(dir, permissions));
  TRY(temp.write_all(contents));
  // Has to come before the rename: otherwise a crash could leave the new name on a file whose
  // contents never reached the disk.
  TRY(temp.sync());
  TRY(std::move(temp).publish_as(name));
  return dir.sync();  // The rename is durable only once the folder is.
}

IoResult<void> replace_file(const Path& path, ByteView contents, std::uint32_t permissions) {
  const Dir dir = TRY(Dir::create_all(path.parent_path()));
  return replace_file(dir, path.filename().native(), contents, permissions);
}

IoResult<void> remove_durably(const Path& path) {
  const auto remove = [&]() -> IoResult<void> {
    const Dir dir = TRY(Dir::open(path.parent_path()));
    TRY(dir.remove_file(path.filename().native()));
    return dir.sync();
  };
  IoResult<void> removed = remove();
  // A `not_found` from opening the folder counts as removed as well.
  return removed || removed.error().kind == IoErrorKind::not_found ? IoResult<void>() : removed;
}

}  // namespace vorlen::files
