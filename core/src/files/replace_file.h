#pragma once

#include "files/dir.h"

namespace vorlen::files {

// A new hidden file in a folder that outlives it. It is removed again unless it is published.
class TempFile : public File {
 public:
  static IoResult<TempFile> create(const Dir& dir, std::uint32_t permissions = 0666);
  // Whether `name` is one that `create` gives, and so was left by this program.
  static bool is_temp_name(std::string_view name);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile();

  const std::string& name() const { return name_; }

  // Gives it its name, in place of any file that has it. Syncing is up to the caller.
  IoResult<void> publish_as(std::string_view name) &&;
  // The same, but fails with `already_exists` rather than replace anything.
  IoResult<void> publish_as_new(std::string_view name) &&;

 private:
  TempFile(File file, const Dir& dir, std::string name);

  const Dir* dir_;  // Null once there is nothing left to remove.
  std::string name_;
};

// When this process began, as the disk keeps time: no file that it made is older.
FileTime process_began();

// Removes the files that `TempFile` left in `dir` when a process ended before it could, as long as
// they are older than `cut_off`; anything else is never touched. Goes on after a failure and then
// answers the first; otherwise how many it removed.
IoResult<std::size_t> remove_stale_temp_files(const Dir& dir, FileTime cut_off = process_began());

// Puts `contents` under `name` so that a crash leaves either the old file or the new one.
IoResult<void> replace_file(const Dir& dir, std::string_view name, ByteView contents,
                            std::uint32_t permissions = 0666);
// The same by a whole path, whose folder is made if it is missing.
IoResult<void> replace_file(const Path& path, ByteView contents, std::uint32_t permissions = 0666);

// Returns once the file is gone for good. One that was not there counts as removed.
IoResult<void> remove_durably(const Path& path);

}  // namespace vorlen::files
