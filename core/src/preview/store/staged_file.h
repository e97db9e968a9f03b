#pragma once

#include "files/dir.h"

namespace vorlen::preview {

// A file of the preview store that is on the disk in full but still under a temporary name, which
// says whose it is. It is removed again unless it is published.
class StagedFile {
 public:
  // Whether the contents reach the disk before the file is published, or only in their own time,
  // which a crash may then leave empty or short.
  enum class Durability { synced, unsynced };

  // Makes the folders above `destination` too.
  static IoResult<StagedFile> write(const Path& destination, std::string_view uid,
                                    ByteView contents, Durability durability = Durability::synced);

  StagedFile(StagedFile&& other) noexcept;
  ~StagedFile();

  IoResult<void> publish();
  // Removes what was published, as far as that is possible.
  void withdraw() const;

 private:
  StagedFile(files::Dir shard, std::string temp_name, std::string final_name);

  files::Dir shard_;
  std::string temp_name_;  // Empty once there is nothing left to remove.
  std::string final_name_;
};

// Whether `name` is that of a file which another process staged in `shard`.
bool is_foreign_temp(std::string_view name, std::string_view shard);

}  // namespace vorlen::preview
