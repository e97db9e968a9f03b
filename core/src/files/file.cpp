#include "files/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "files/system_call.h"

namespace vorlen::files {
namespace {

// What one read asks of the system at first, and at least and at most. Each read that returns is
// progress on the drive's call, so a large read off a slow share shows that it moves rather than
// nothing until it ends: a share that serves 128 KiB a call serves the first piece in two.
constexpr std::size_t first_piece = 256 * 1024UL;
constexpr std::size_t least_piece = 128 * 1024UL;
constexpr std::size_t most_piece = 8 * 1024 * 1024UL;
// A piece that comes within the first of these is followed by one twice as large, since the drive
// gives more at once, as a disk or a share that serves a read's parts side by side does; one that
// takes longer than the second by one half as large, so that each shows progress well within the
// patience of any call.
constexpr auto quick_piece = std::chrono::milliseconds(1500);
constexpr auto slow_piece = std::chrono::seconds(2);

std::size_t next_piece(std::size_t piece, std::chrono::steady_clock::duration took) {
  if (took < quick_piece) return std::min(piece * 2, most_piece);
  if (took > slow_piece) return std::max(piece / 2, least_piece);
  return piece;
}

}  // namespace

IoResult<File> File::duplicate() const {
  return File(TRY(duplicate_descriptor()));
}

IoResult<std::size_t> File::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
  if (!std::in_range<off_t>(offset)) return 0;
  std::size_t filled = 0;
  std::size_t piece = first_piece;
  while (filled < buffer.size()) {
    const std::span rest = buffer.subspan(filled, std::min(buffer.size() - filled, piece));
    const auto began = std::chrono::steady_clock::now();
    const ssize_t count = TRY(system_call({DiskOp::read, fd()}, [&] {
      return ::pread(fd(), rest.data(), rest.size(), static_cast<off_t>(offset + filled));
    }));
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
    piece = next_piece(piece, std::chrono::steady_clock::now() - began);
  }
  return filled;
}

IoResult<void> File::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
  if (TRY(read_at(offset, buffer)) == buffer.size()) return {};
  return fail(IoError{IoErrorKind::unexpected_eof, "failed to fill whole buffer"});
}

IoResult<Bytes> File::read_all(std::uint64_t limit) const {
  const IoError too_long{IoErrorKind::invalid_data, "the file is too large"};
  const std::uint64_t expected = TRY(metadata()).size;
  if (expected > limit) return fail(too_long);
  // The size is only a hint: a file can grow, and those of the kernel claim to be empty.
  constexpr std::size_t growth = 16 * 1024UL;
  Bytes contents(expected + 1);
  std::size_t filled = 0;
  while (true) {
    filled += TRY(read_at(filled, std::span(contents).subspan(filled)));
    if (filled > limit) return fail(too_long);
    if (filled < contents.size()) break;
    contents.resize(2 * filled + growth);
  }
  contents.resize(filled);
  return contents;
}

IoResult<void> File::write_all(ByteView bytes) const {
  while (!bytes.empty()) {
    const ssize_t count = TRY(system_call(
        {DiskOp::write, fd()}, [&] { return ::write(fd(), bytes.data(), bytes.size()); }));
    if (count == 0) return fail(IoError::from_errno(EIO));
    bytes = bytes.after(static_cast<std::uint64_t>(count));
  }
  return {};
}

IoResult<void> File::clear() const {
  TRY(system_call({DiskOp::truncate, fd()}, [&] { return ::ftruncate(fd(), 0); }));
  if (::lseek(fd(), 0, SEEK_SET) < 0) return fail(IoError::last_os_error());
  return {};
}

IoResult<void> File::set_modified(FileTime time) const {
  const std::array<timespec, 2> times = {{{0, UTIME_OMIT}, {time.seconds, time.nanos}}};
  TRY(system_call({DiskOp::set_time, fd()}, [&] { return ::futimens(fd(), times.data()); }));
  return {};
}

void File::start_writeback() const {
  ::sync_file_range(fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

IoResult<bool> File::drop_cache() const {
  // Only clean pages can be forgotten, and writing them out is enough for that. A full sync would
  // also flush the drive's own cache, about 3 ms a photo even when nothing is left to write, and
  // every writer has synced the file already before it reads it back.
  constexpr unsigned write_and_wait =
      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  TRY(system_call({DiskOp::write_out, fd()},
                  [&] { return ::sync_file_range(fd(), 0, 0, write_and_wait); }));
  return ::posix_fadvise(fd(), 0, 0, POSIX_FADV_DONTNEED) == 0;
}

void File::start_readahead(std::uint64_t bytes) const {
  if (!std::in_range<off_t>(bytes)) return;
  (void)::posix_fadvise(fd(), 0, static_cast<off_t>(bytes), POSIX_FADV_WILLNEED);
}

IoResult<bool> File::try_lock() const {
  const IoResult<int> locked =
      system_call({DiskOp::lock, fd()}, [&] { return ::flock(fd(), LOCK_EX | LOCK_NB); });
  if (!locked && locked.error().kind != IoErrorKind::would_block) return fail(locked.error());
  return locked.has_value();
}

IoResult<void> File::lock() const {
  TRY(system_call({DiskOp::lock, fd()}, [&] { return ::flock(fd(), LOCK_EX); }));
  return {};
}

}  // namespace vorlen::files
