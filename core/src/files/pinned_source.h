#pragma once

#include <atomic>
#include <memory>

#include "files/dir.h"
#include "files/source_guard_error.h"

namespace vorlen::files {

// No single read delivers more.
constexpr std::uint64_t max_source_bytes = std::uint64_t{512} << 20;

// Changes when a file's contents do.
struct ContentStamp {
  std::uint64_t length = 0;
  FileTime modified;

  bool operator==(const ContentStamp&) const = default;
};

// Whether `path` is relative, not empty, and free of "..", of NUL and of a leading ".".
bool is_plain_relative(std::string_view path);

// An original, held open for as long as it is read, so that it cannot be swapped in between.
// Threads can share one.
class PinnedSource {
 public:
  // `path` must be relative and free of "..". A link is followed only while it stays beneath
  // `root`.
  static SourceResult<PinnedSource> pin(const Dir& root, std::string_view path);

  const File& file() const { return file_; }

  // These ask the open file each time.
  SourceResult<std::uint64_t> len() const;
  SourceResult<ContentStamp> identity() const;
  SourceResult<FileId> file_id() const;
  // Those two from one look.
  SourceResult<std::pair<ContentStamp, FileId>> identity_and_id() const;
  SourceResult<Path> handle_path() const;

  // Exactly `length` bytes; `too_large` when they reach past the end.
  SourceResult<Bytes> read_range(std::uint64_t offset, std::uint64_t length) const;
  // The whole file, unless it is longer than `cap`.
  SourceResult<Bytes> read_bytes(std::uint64_t cap = max_source_bytes) const;
  // The same into a buffer that is used again and again.
  SourceResult<void> read_bytes_into(Bytes& buffer, std::uint64_t cap = max_source_bytes) const;

  // What those three have delivered so far.
  std::uint64_t bytes_read() const { return *bytes_read_; }

 private:
  explicit PinnedSource(File file) : file_(std::move(file)) {}

  SourceResult<Metadata> metadata() const;

  File file_;
  std::unique_ptr<std::atomic<std::uint64_t>> bytes_read_ =
      std::make_unique<std::atomic<std::uint64_t>>();
};

}  // namespace vorlen::files
