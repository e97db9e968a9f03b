#pragma once

#include <atomic>
#include <thread>

#include "files/file.h"

namespace vorlen::files {

// Reads the beginning of a file on a thread of its own and forgets what it read, so that the
// system has it in memory when the file is read in earnest. A copy reads the next file from a slow
// card this way while it makes the one before durable, and so keeps the card busy. Only a help:
// it reads nothing that the reader does not read again, and a read that fails just ends it.
class ReadAhead {
 public:
  static constexpr std::size_t chunk_bytes = std::size_t{1} << 20;

  // Reads up to `bytes` of `file` in chunks, until it has them or is stopped.
  ReadAhead(File file, std::uint64_t bytes);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() = default;  // Stops, within a chunk.

  // Stops it, within a chunk, and hands back the file.
  File take() &&;

  // For tests: how much it has read, and whether it has ended by itself.
  std::uint64_t bytes_read() const { return read_; }
  bool ended() const { return ended_; }

 private:
  File file_;
  std::atomic<std::uint64_t> read_ = 0;
  std::atomic<bool> ended_ = false;
  std::jthread reader_;  // Last, so that it ends before what it reads goes.
};

}  // namespace vorlen::files
