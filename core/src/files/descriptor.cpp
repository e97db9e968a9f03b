/*
 * Wraps an open file descriptor: it reads metadata through statx, finds the current path through
 * /proc, flushes to disk and duplicates. Metadata of the open file and of a named entry share one
 * statx call, which path() uses to compare identities.
 */
#include "files/descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "files/system_call.h"

namespace vorlen::files {
namespace {

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::directory;
  return S_ISLNK(mode) ? FileKind::symlink : FileKind::other;
}

FileTime time_of(const statx_timestamp& time) {
  return {time.tv_sec, time.tv_nsec};
}

}  // namespace

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

IoResult<Metadata> Descriptor::metadata() const {
  return metadata_at(fd_, "");
}

IoResult<Metadata> Descriptor::metadata_at(int dir, const std::string& name) {
  struct statx status{};
  TRY(system_call({DiskOp::stat, dir, name}, [&] {
    return ::statx(dir, name.c_str(), AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW,
                   STATX_BASIC_STATS | STATX_BTIME, &status);
  }));
  // The mask tells whether the file system supplied a birth time; without this test a zeroed field
  // would pass for a real date.
  const bool has_birth = (status.stx_mask & STATX_BTIME) != 0;
  return Metadata{
      .kind = kind_of(status.stx_mode),
      .id = {makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino},
      .size = status.stx_size,
      .permissions = status.stx_mode & 07777U,
      .owner = status.stx_uid,
      .links = status.stx_nlink,
      .modified = time_of(status.stx_mtime),
      .changed = time_of(status.stx_ctime),
      .born = has_birth ? std::optional(time_of(status.stx_btime)) : std::nullopt,
  };
}

IoResult<Path> Descriptor::path() const {
  std::error_code error;
  Path target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd_), error);
  if (error) return fail(IoError::from_errno(error.value()));
  // The kernel marks a deleted file with a suffix that a living one may have too.
  if (target.native().ends_with(" (deleted)")) {
    // A living file named "x (deleted)" is found at that path with the same id, so its path is
    // returned; another file there, or none, means this one is gone.
    if (TRY(metadata_at(AT_FDCWD, target)).id != TRY(metadata()).id)
      return fail(IoError::from_errno(ENOENT));
  }
  return target;
}

IoResult<void> Descriptor::sync() const {
  TRY(system_call({DiskOp::sync, fd_}, [&] { return ::fsync(fd_); }));
  return {};
}

IoResult<Descriptor> Descriptor::duplicate_descriptor() const {
  // Sets close-on-exec in the same call, so no child started in between can inherit the copy.
  const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return fail(IoError::last_os_error());
  return Descriptor(copy);
}

}  // namespace vorlen::files
