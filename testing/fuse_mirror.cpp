/*
 * Answers FUSE calls by making the matching system call on the same path beneath the mirror's
 * source folder. Apart from `release` and `start`, the callbacks go through `called`, which finds
 * the mirror in the FUSE context and tells `on_call` before any work is done. Failures go back to
 * FUSE as a negated errno. `open_file` and `create_file` leave a descriptor in `file->fh`, and the
 * reads, writes, syncs and `release` work on that instead of a path. `mirror_operations` gathers
 * the callbacks into the table that a server hands to FUSE.
 */
#include "testing/fuse_mirror.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vorlen::testing {
namespace {

// The mirror that the call came to, told of the call.
const Mirror& called(std::string_view call, std::string_view path) {
  // The context is valid only on a thread that is answering a FUSE call, so `called` can't be used
  // outside a callback.
  const Mirror& mirror = *static_cast<const Mirror*>(fuse_get_context()->private_data);
  if (mirror.on_call) mirror.on_call(call, path);
  return mirror;
}

// FUSE paths start with a slash, so joining needs none: "/srv/a" and "/b.jpg" give "/srv/a/b.jpg".
std::string in_source(const Mirror& mirror, const char* path) {
  return mirror.source + path;
}

// For system calls that return 0 or -1. It reads errno at once; a path string built in the
// argument is freed only after that, at the end of the full expression.
int answer(int result) {
  return result == 0 ? 0 : -errno;
}

int get_attributes(const char* path, struct stat* found, fuse_file_info* /*file*/) {
  // `lstat` describes a symbolic link itself, not what it points to.
  return answer(::lstat(in_source(called("getattr", path), path).c_str(), found));
}

int list(const char* path, void* buffer, fuse_fill_dir_t fill, off_t /*offset*/,
         fuse_file_info* /*file*/, fuse_readdir_flags /*flags*/) {
  const Mirror& mirror = called("readdir", path);
  DIR* folder = ::opendir(in_source(mirror, path).c_str());
  if (folder == nullptr) return -errno;
  while (const dirent* entry = ::readdir(folder)) {
    struct stat status{};
    status.st_ino = entry->d_ino;
    // A directory entry holds only the type, which DTTOIF moves to the type bits of a mode:
    // DT_DIR, 4, becomes 0040000. The permission bits stay zero.
    status.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    const struct stat* told = mirror.own_inodes ? &status : nullptr;
    // Offset 0 tells FUSE that the listing comes in one go, which is why the callback can ignore
    // the offset it is given. A result other than 0 means that the buffer takes no more.
    if (fill(buffer, entry->d_name, told, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  ::closedir(folder);
  return 0;
}

int open_file(const char* path, fuse_file_info* file) {
  const Mirror& mirror = called("open", path);
  const int access = file->flags & O_ACCMODE;
  // Refused before the source is touched: O_WRONLY and O_RDWR both fail here on a read-only
  // mirror.
  if (access != O_RDONLY && !mirror.writable) return -EROFS;
  const int fd = ::open(in_source(mirror, path).c_str(), access | O_CLOEXEC);
  if (fd < 0) return -errno;
  // The descriptor now belongs to this opening, and `release` closes it.
  file->fh = static_cast<std::uint64_t>(fd);
  // With `keep_cache` the kernel keeps the pages it has from earlier openings, so a repeated read
  // may never reach `read_file` or `on_read`.
  file->keep_cache = mirror.keeps_reads ? 1 : 0;
  return 0;
}

int read_file(const char* /*path*/, char* buffer, std::size_t size, off_t offset,
              fuse_file_info* file) {
  const Mirror& mirror = called("read", {});
  // `pread` takes its own offset and leaves the descriptor's position alone, so reads of one
  // opening can run side by side. At the end of the file it returns 0, which `on_read` is told
  // too.
  const ssize_t read = ::pread(static_cast<int>(file->fh), buffer, size, offset);
  if (read < 0) return -errno;
  if (mirror.on_read) mirror.on_read(static_cast<std::size_t>(read));
  return static_cast<int>(read);
}

int release(const char* /*path*/, fuse_file_info* file) {
  ::close(static_cast<int>(file->fh));
  return 0;
}

int free_space(const char* /*path*/, struct statvfs* status) {
  // The numbers are those of the file system that holds the source, whatever path was asked about.
  return answer(::statvfs(called("statfs", {}).source.c_str(), status));
}

// The calls of a mirror that takes writes.

int create_file(const char* path, mode_t mode, fuse_file_info* file) {
  // The caller's access mode is replaced by O_RDWR, so that `read_file` also works on a file that
  // was created for writing only.
  const int fd = ::open(in_source(called("create", path), path).c_str(),
                        (file->flags & ~O_ACCMODE) | O_RDWR | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return -errno;
  file->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int write_file(const char* /*path*/, const char* buffer, std::size_t size, off_t offset,
               fuse_file_info* file) {
  (void)called("write", {});
  const ssize_t written = ::pwrite(static_cast<int>(file->fh), buffer, size, offset);
  // A short write is passed on as the count that was written, not as an error.
  return written >= 0 ? static_cast<int>(written) : -errno;
}

int sync_file(const char* /*path*/, int only_data, fuse_file_info* file) {
  (void)called("fsync", {});
  const int fd = static_cast<int>(file->fh);
  return answer(only_data != 0 ? ::fdatasync(fd) : ::fsync(fd));
}

int sync_folder(const char* path, int /*only_data*/, fuse_file_info* /*file*/) {
  // No `opendir` callback leaves a descriptor for folders, so this one opens the folder for itself
  // and closes it again.
  const int fd = ::open(in_source(called("fsyncdir", path), path).c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return -errno;
  // The result is worked out before `close`, which may change errno.
  const int synced = answer(::fsync(fd));
  ::close(fd);
  return synced;
}

int make_folder(const char* path, mode_t mode) {
  return answer(::mkdir(in_source(called("mkdir", path), path).c_str(), mode));
}

int rename_entry(const char* from, const char* to, unsigned int flags) {
  const Mirror& mirror = called("rename", to);
  // `renameat2` takes the flags along, such as RENAME_NOREPLACE, which plain `rename` has no room
  // for.
  return answer(::renameat2(AT_FDCWD, in_source(mirror, from).c_str(), AT_FDCWD,
                            in_source(mirror, to).c_str(), flags));
}

int link_entry(const char* from, const char* to) {
  const Mirror& mirror = called("link", to);
  return answer(::link(in_source(mirror, from).c_str(), in_source(mirror, to).c_str()));
}

int remove_file(const char* path) {
  return answer(::unlink(in_source(called("unlink", path), path).c_str()));
}

int remove_folder(const char* path) {
  return answer(::rmdir(in_source(called("rmdir", path), path).c_str()));
}

int set_size(const char* path, off_t size, fuse_file_info* file) {
  const Mirror& mirror = called("truncate", path);
  // An open file is reached through its descriptor, which still works once its name is gone;
  // without one, only the path is left.
  if (file != nullptr) return answer(::ftruncate(static_cast<int>(file->fh), size));
  return answer(::truncate(in_source(mirror, path).c_str(), size));
}

int set_times(const char* path, const struct timespec times[2], fuse_file_info* /*file*/) {
  // The access time comes first in `times`, then the modification time. UTIME_NOW and UTIME_OMIT
  // pass through as they are.
  return answer(::utimensat(AT_FDCWD, in_source(called("utimens", path), path).c_str(), times,
                            AT_SYMLINK_NOFOLLOW));
}

int set_mode(const char* path, mode_t mode, fuse_file_info* /*file*/) {
  return answer(::chmod(in_source(called("chmod", path), path).c_str(), mode));
}

void* start(fuse_conn_info* /*connection*/, fuse_config* config) {
  // What this callback returns becomes the private data of later calls, so it has to hand back the
  // same mirror for `called` to find.
  auto* mirror = static_cast<Mirror*>(fuse_get_context()->private_data);
  // With `use_ino` FUSE reports the `st_ino` that the callbacks fill in; otherwise it gives out
  // numbers of its own.
  config->use_ino = mirror->own_inodes ? 1 : 0;
  return mirror;
}

}  // namespace

fuse_operations mirror_operations(const Mirror& mirror) {
  fuse_operations operations{};
  operations.getattr = get_attributes;
  operations.readdir = list;
  operations.open = open_file;
  operations.read = read_file;
  operations.release = release;
  operations.statfs = free_space;
  operations.init = start;
  // The callbacks below stay null on a read-only mirror, so FUSE has nothing to call for them.
  // `writable` must therefore be set before the table is made.
  if (!mirror.writable) return operations;
  operations.create = create_file;
  operations.write = write_file;
  operations.fsync = sync_file;
  operations.fsyncdir = sync_folder;
  operations.mkdir = make_folder;
  operations.rename = rename_entry;
  operations.link = link_entry;
  operations.unlink = remove_file;
  operations.rmdir = remove_folder;
  operations.truncate = set_size;
  operations.utimens = set_times;
  operations.chmod = set_mode;
  return operations;
}

std::optional<Mirror> mirror_of(const char* program, const char* source) {
  // Given no buffer, `realpath` allocates the result, which is freed once it has been copied. It
  // fails where the folder doesn't exist.
  char* whole = ::realpath(source, nullptr);
  if (whole == nullptr) {
    (void)std::fprintf(stderr, "%s: %s: %s\n", program, source, std::strerror(errno));
    return std::nullopt;
  }
  Mirror mirror;
  mirror.source = whole;
  std::free(whole);
  return mirror;
}

int serve_in_background(Mirror& mirror, const char* program, const char* mount,
                        std::string options) {
  const fuse_operations operations = mirror_operations(mirror);
  std::string name = program;
  std::string at = mount;
  // Joined to its flag, the option list is a single argument: "ro" becomes "-oro". That makes
  // three arguments with the name and the mount point.
  options.insert(0, "-o");
  char* arguments[] = {name.data(), at.data(), options.data(), nullptr};
  return fuse_main(3, arguments, &operations, &mirror);
}

}  // namespace vorlen::testing
