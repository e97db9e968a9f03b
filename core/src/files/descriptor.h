#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "base/io_error.h"

namespace vorlen {

using Path = std::filesystem::path;

namespace files {

enum class FileKind { regular, directory, symlink, other };

struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;

  auto operator<=>(const FileTime&) const = default;
};

// Tells one file from another while both are mounted.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  auto operator<=>(const FileId&) const = default;
};

struct Metadata {
  FileKind kind = FileKind::other;
  FileId id;
  std::uint64_t size = 0;
  std::uint32_t permissions = 0;
  std::uint32_t owner = 0;
  std::uint32_t links = 0;
  FileTime modified;
  FileTime changed;
  std::optional<FileTime> born;  // Not every file system keeps it.

  bool is_file() const { return kind == FileKind::regular; }
  bool is_dir() const { return kind == FileKind::directory; }
};

// An open descriptor, closed by its owner and never inherited by a child process.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor();

  int fd() const { return fd_; }

  IoResult<Metadata> metadata() const;
  // Where it is now, which need not be where it was opened. `not_found` once it is deleted.
  IoResult<Path> path() const;
  // Returns when the file's data, or the folder's entries, are on the disk.
  IoResult<void> sync() const;

 protected:
  IoResult<Descriptor> duplicate_descriptor() const;
  // The entry `name` in the folder `dir`, not following a link; the folder itself for "".
  static IoResult<Metadata> metadata_at(int dir, const std::string& name);

 private:
  int fd_;
};

}  // namespace files
}  // namespace vorlen
