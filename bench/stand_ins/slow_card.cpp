// A card in a card reader, for the benchmarks: shows the files of SOURCE at MOUNT, read-only, and
// hands out their bytes no faster than RATE bytes a second through one channel. Reads that come
// together wait their turn, and a channel left idle has lost that time, as a card reader's has: a
// reader that stops to do something else between two reads cannot make it up by reading faster
// afterwards, which the kernel's own throttle of a block device lets it do within each of its
// slices of time.
//
//   slow_card SOURCE MOUNT RATE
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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::string source;
double seconds_per_byte = 0;
std::mutex channel_mutex;
Clock::time_point channel_free_at;

std::string in_source(const char* path) {
  return source + path;
}

// When `bytes` that are asked for now will have come through the channel.
Clock::time_point through_channel(std::size_t bytes) {
  const auto transfer = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(bytes) * seconds_per_byte));
  const std::lock_guard lock(channel_mutex);
  channel_free_at = std::max(channel_free_at, Clock::now()) + transfer;
  return channel_free_at;
}

int card_getattr(const char* path, struct stat* status, fuse_file_info* /*file*/) {
  return ::lstat(in_source(path).c_str(), status) == 0 ? 0 : -errno;
}

int card_readdir(const char* path, void* entries, fuse_fill_dir_t fill, off_t /*offset*/,
                 fuse_file_info* /*file*/, fuse_readdir_flags /*flags*/) {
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

int card_open(const char* path, fuse_file_info* file) {
  if ((file->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  const int fd = ::open(in_source(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  file->fh = static_cast<std::uint64_t>(fd);
  // What was read stays in memory, as a card's files do, until the system's caches are dropped.
  file->keep_cache = 1;
  return 0;
}

int card_read(const char* /*path*/, char* buffer, std::size_t size, off_t offset,
              fuse_file_info* file) {
  const ssize_t count = ::pread(static_cast<int>(file->fh), buffer, size, offset);
  if (count < 0) return -errno;
  std::this_thread::sleep_until(through_channel(static_cast<std::size_t>(count)));
  return static_cast<int>(count);
}

int card_release(const char* /*path*/, fuse_file_info* file) {
  ::close(static_cast<int>(file->fh));
  return 0;
}

int card_statfs(const char* /*path*/, struct statvfs* status) {
  return ::statvfs(source.c_str(), status) == 0 ? 0 : -errno;
}

void* card_init(fuse_conn_info* /*connection*/, fuse_config* config) {
  // The files' own inode numbers, so that a file is known by what it is on every look.
  config->use_ino = 1;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    (void)std::fprintf(stderr, "usage: slow_card SOURCE MOUNT RATE\n");
    return 2;
  }
  // Whole, since the process that serves it leaves the folder it was started in.
  char* whole = ::realpath(argv[1], nullptr);
  if (whole == nullptr) {
    (void)std::fprintf(stderr, "slow_card: %s: %s\n", argv[1], std::strerror(errno));
    return 2;
  }
  source = whole;
  std::free(whole);
  const double rate = std::strtod(argv[3], nullptr);
  if (rate <= 0) {
    (void)std::fprintf(stderr, "slow_card: RATE must be a number of bytes a second above 0\n");
    return 2;
  }
  seconds_per_byte = 1 / rate;

  fuse_operations operations{};
  operations.getattr = card_getattr;
  operations.readdir = card_readdir;
  operations.open = card_open;
  operations.read = card_read;
  operations.release = card_release;
  operations.statfs = card_statfs;
  operations.init = card_init;
  // Run in the background once mounted, a thread for each read that waits its turn.
  std::string program = argv[0];
  std::string mount = argv[2];
  std::string options = "-oro,fsname=slow_card,default_permissions";
  char* fuse_arguments[] = {program.data(), mount.data(), options.data(), nullptr};
  return fuse_main(3, fuse_arguments, &operations, nullptr);
}
