/*
 * Puts a file in place in two steps: the contents are written under a temporary name in the
 * destination's own folder, then publish renames it. The name kept in the object is the duty to
 * remove the file, and its uid and process id let is_foreign_temp recognize leftovers.
 */
#include "preview/store/staged_file.h"

#include <fmt/core.h>
#include <unistd.h>

#include <atomic>

#include "files/contained.h"
#include "preview/cache_layout.h"

namespace vorlen::preview {
namespace {

std::string next_temp_name(std::string_view uid) {
  static std::atomic<std::uint64_t> counter = 0;
  return fmt::format(".{}.{}.{}.tmp", uid, getpid(), counter++);
}

}  // namespace

StagedFile::StagedFile(files::Dir shard, std::string temp_name, std::string final_name)
    : shard_(std::move(shard)),
      temp_name_(std::move(temp_name)),
      final_name_(std::move(final_name)) {}

// A moved-from string may keep its text, so the name is explicitly emptied; otherwise the old
// object would remove the new one's file.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : StagedFile(std::move(other.shard_), std::exchange(other.temp_name_, {}),
                 std::move(other.final_name_)) {}

StagedFile::~StagedFile() {
  if (!temp_name_.empty()) (void)shard_.remove_file(temp_name_);
}

IoResult<StagedFile> StagedFile::write(const Path& destination, std::string_view uid,
                                       ByteView contents, Durability durability) {
  files::Dir shard = TRY(files::Dir::create_all(destination.parent_path()));
  // Made before the file exists, so that an early return below removes a partly written one.
  StagedFile staged(std::move(shard), next_temp_name(uid), destination.filename());
  // An earlier process with our id may have left this very name.
  TRY(files::remove_child(staged.shard_, staged.temp_name_));
  const files::File file = TRY(staged.shard_.create_new(staged.temp_name_));
  TRY(file.write_all(contents));
  if (durability == Durability::synced) TRY(file.sync());
  return staged;
}

IoResult<void> StagedFile::publish() {
  TRY(shard_.rename(temp_name_, shard_, final_name_));
  // Reached only after the rename; if that fails, the destructor still removes the file.
  temp_name_.clear();
  return {};
}

void StagedFile::withdraw() const {
  (void)shard_.remove_file(final_name_);
}

bool is_foreign_temp(std::string_view name, std::string_view shard) {
  // ".abc.0.7.tmp" gives five parts, the first of them empty.
  const std::vector<std::string_view> parts = text::split(name, '.');
  if (parts.size() != 5 || !parts.front().empty() || parts.back() != "tmp") return false;
  const std::string_view uid = parts[1];
  const std::string_view process = parts[2];
  const std::string_view counter = parts[3];
  return is_valid_key(uid) && shard_of(uid) == shard && text::is_decimal(counter) &&
         text::is_decimal(process) && process != std::to_string(getpid());
}

}  // namespace vorlen::preview
