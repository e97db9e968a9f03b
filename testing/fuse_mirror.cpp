#include "testing/fuse_mirror.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace vorlen::testing {
namespace {

// The mirror that the call came to, told of the call.
const Mirror& called() {
  const Mirror& mirror = *static_cast<const Mirror*>(fuse_get_context()->private_data);
  if (mirror.on_call) mirror.on_call();
  return mirror;
}

std::string in_source(const Mirror& mirror, const char* path) {
  return mirror.source + path;
}

int get_attributes(const char* path, struct stat* found, fuse_file_info* /*file*/) {
  return ::lstat(in_source(called(), path).c_str(), found) == 0 ? 0 : -errno;
}

int list(const char* path, void* buffer, fuse_fill_dir_t fill, off_t /*offset*/,
         fuse_file_info* /*file*/, fuse_readdir_flags /*flags*/) {
  const Mirror& mirror = called();
  DIR* folder = ::opendir(in_source(mirror, path).c_str());
  if (folder == nullptr) return -errno;
  while (const dirent* entry = ::readdir(folder)) {
    struct stat status{};
    status.st_ino = entry->d_ino;
    status.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    const struct stat* told = mirror.own_inodes ? &status : nullptr;
    if (fill(buffer, entry->d_name, told, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  ::closedir(folder);
  return 0;
}

int open_file(const char* path, fuse_file_info* file) {
  const Mirror& mirror = called();
  if ((file->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  const int fd = ::open(in_source(mirror, path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  file->fh = static_cast<std::uint64_t>(fd);
  file->keep_cache = mirror.keeps_reads ? 1 : 0;
  return 0;
}

int read_file(const char* /*path*/, char* buffer, std::size_t size, off_t offset,
              fuse_file_info* file) {
  const Mirror& mirror = called();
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
  return ::statvfs(called().source.c_str(), status) == 0 ? 0 : -errno;
}

void* start(fuse_conn_info* /*connection*/, fuse_config* config) {
  auto* mirror = static_cast<Mirror*>(fuse_get_context()->private_data);
  config->use_ino = mirror->own_inodes ? 1 : 0;
  return mirror;
}

}  // namespace

fuse_operations mirror_operations() {
  fuse_operations operations{};
  operations.getattr = get_attributes;
  operations.readdir = list;
  operations.open = open_file;
  operations.read = read_file;
  operations.release = release;
  operations.statfs = free_space;
  operations.init = start;
  return operations;
}

}  // namespace vorlen::testing
