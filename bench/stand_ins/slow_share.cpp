// A network share that answers slowly, for the benchmarks: shows the files of SOURCE at MOUNT,
// read-only, and answers every call that reaches it, a look, a listing, an opening or a read of
// one piece, DELAY milliseconds after it came, as a share far away does. Calls that come together
// wait side by side, as on a link whose time goes on the way there and back rather than on the
// bytes. What was read is not kept beyond an opening, so a second read of a file reaches it again.
//
//   slow_share SOURCE MOUNT DELAY
//
// Returns once MOUNT shows the files, leaving a process that serves them until MOUNT is unmounted.
// Takes root, or a `fusermount3` that may mount for the caller.
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string source;
std::chrono::microseconds delay{};

std::string in_source(const char* path) {
  return source + path;
}

// Each call's way there and back.
void travel() {
  std::this_thread::sleep_for(delay);
}

int share_getattr(const char* path, struct stat* status, fuse_file_info* /*file*/) {
  travel();
  return ::lstat(in_source(path).c_str(), status) == 0 ? 0 : -errno;
}

int share_readdir(const char* path, void* entries, fuse_fill_dir_t fill, off_t /*offset*/,
                  fuse_file_info* /*file*/, fuse_readdir_flags /*flags*/) {
  travel();
  DIR* dir = ::opendir(in_source(path).c_str());
  if (dir == nullptr) return -errno;
  while (const dirent* entry = ::readdir(dir)) {
    struct stat status{};
    status.st_ino = entry->d_ino;
    status.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (fill(entries, entry->d_name, &status, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  ::closedir(dir);
  return 0;
}

int share_open(const char* path, fuse_file_info* file) {
  travel();
  if ((file->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  const int fd = ::open(in_source(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  file->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int share_read(const char* /*path*/, char* buffer, std::size_t size, off_t offset,
               fuse_file_info* file) {
  travel();
  const ssize_t count = ::pread(static_cast<int>(file->fh), buffer, size, offset);
  return count < 0 ? -errno : static_cast<int>(count);
}

int share_release(const char* /*path*/, fuse_file_info* file) {
  ::close(static_cast<int>(file->fh));
  return 0;
}

int share_statfs(const char* /*path*/, struct statvfs* status) {
  travel();
  return ::statvfs(source.c_str(), status) == 0 ? 0 : -errno;
}

void* share_init(fuse_conn_info* /*connection*/, fuse_config* config) {
  // The files' own inode numbers, so that a file is known by what it is on every look.
  config->use_ino = 1;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    (void)std::fprintf(stderr, "usage: slow_share SOURCE MOUNT DELAY\n");
    return 2;
  }
  // Whole, since the process that serves it leaves the folder it was started in.
  char* whole = ::realpath(argv[1], nullptr);
  if (whole == nullptr) {
    (void)std::fprintf(stderr, "slow_share: %s: %s\n", argv[1], std::strerror(errno));
    return 2;
  }
  source = whole;
  std::free(whole);
  const double milliseconds = std::strtod(argv[3], nullptr);
  if (milliseconds < 0) {
    (void)std::fprintf(stderr, "slow_share: DELAY must be a number of milliseconds\n");
    return 2;
  }
  delay = std::chrono::microseconds(static_cast<std::int64_t>(milliseconds * 1000));

  fuse_operations operations{};
  operations.getattr = share_getattr;
  operations.readdir = share_readdir;
  operations.open = share_open;
  operations.read = share_read;
  operations.release = share_release;
  operations.statfs = share_statfs;
  operations.init = share_init;
  // Run in the background once mounted, a thread for each call that waits.
  std::string program = argv[0];
  std::string mount = argv[2];
  std::string options = "-oro,fsname=slow_share,subtype=slow_share,default_permissions";
  char* fuse_arguments[] = {program.data(), mount.data(), options.data(), nullptr};
  return fuse_main(3, fuse_arguments, &operations, nullptr);
}
