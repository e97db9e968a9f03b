#pragma once

#include <limits>
#include <span>

#include "base/bytes.h"
#include "files/descriptor.h"

namespace vorlen::files {

constexpr std::uint64_t no_size_limit = std::numeric_limits<std::uint64_t>::max();

// An open regular file, got from a `Dir`. Reads name their offset, so threads can share one.
class File : public Descriptor {
 public:
  explicit File(Descriptor descriptor) : Descriptor(std::move(descriptor)) {}

  // Shares the write position and the lock.
  IoResult<File> duplicate() const;

  // Fills `buffer` unless the file ends first, and answers how much it read: in pieces, each read a
  // call of its own, as large as the drive gives within a second or two, so that a long read on a
  // slow drive shows its progress.
  IoResult<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const;
  // Fills `buffer` or fails with `unexpected_eof`.
  IoResult<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const;
  // The whole file; `invalid_data` when it is longer than `limit`.
  IoResult<Bytes> read_all(std::uint64_t limit = no_size_limit) const;

  // Writes after what was written before.
  IoResult<void> write_all(ByteView bytes) const;
  // Empties the file; the next write starts at its beginning.
  IoResult<void> clear() const;
  IoResult<void> set_modified(FileTime time) const;

  // Starts writing out what is dirty without waiting, so that a later `sync` has less to do.
  void start_writeback() const;
  // Writes out and forgets the cached pages, so that the next read comes from the disk. It makes
  // nothing durable, which is `sync`'s work. Answers whether the system agreed to forget them.
  IoResult<bool> drop_cache() const;
  // Asks the system to start reading the first `bytes` from the disk now, in large requests, so
  // that the reads that follow wait less. Only advice: nothing fails if it is ignored.
  void start_readahead(std::uint64_t bytes) const;

  // The exclusive advisory lock, held until the file is closed. `try_lock` answers false when
  // another open file has it, even in this process.
  IoResult<bool> try_lock() const;
  IoResult<void> lock() const;
};

}  // namespace vorlen::files
