// The peer of a verified copy: what a careful photographer would do by hand, one file after
// another, with nothing overlapped. For each file of SOURCE, in name order: hash it, copy it into
// TARGET, sync the copy, drop it from the cache, read it back and hash it again, compare, and sync
// TARGET. Hashing is BLAKE3 on one thread, through the same buffer size as the application's.
//
//   copy_by_hand SOURCE TARGET
//
// Exits with 1, saying why, on the first step that fails or the first copy that differs.
#include <blake3.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t buffer_bytes = std::size_t{1} << 20;
using Hash = std::array<std::uint8_t, BLAKE3_OUT_LEN>;

[[noreturn]] void die(const std::string& what) {
  (void)std::fprintf(stderr, "copy_by_hand: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

class Descriptor {
 public:
  Descriptor(const std::string& path, int flags, mode_t mode = 0)
      : fd_(::open(path.c_str(), flags | O_CLOEXEC, mode)) {
    if (fd_ < 0) die("open " + path);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::vector<std::string> names_in(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) die("list " + folder);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    struct stat status{};
    const std::string path = folder + "/" + entry->d_name;
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
      names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  std::ranges::sort(names);
  return names;
}

// Reads `from` to its end, hashing it and, if `to` is given, writing it there.
Hash pass(const Descriptor& from, const Descriptor* to, std::vector<std::uint8_t>& buffer) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  while (true) {
    const ssize_t count = ::read(from.fd(), buffer.data(), buffer.size());
    if (count < 0) die("read");
    if (count == 0) break;
    blake3_hasher_update(&hasher, buffer.data(), static_cast<std::size_t>(count));
    for (ssize_t written = 0; to != nullptr && written < count;) {
      const ssize_t step =
          ::write(to->fd(), buffer.data() + written, static_cast<std::size_t>(count - written));
      if (step < 0) die("write");
      written += step;
    }
  }
  Hash hash{};
  blake3_hasher_finalize(&hasher, hash.data(), hash.size());
  return hash;
}

void copy_one(const std::string& source, const std::string& target, const Descriptor& folder,
              std::vector<std::uint8_t>& buffer) {
  const Hash first = pass(Descriptor(source, O_RDONLY), nullptr, buffer);
  {
    const Descriptor from(source, O_RDONLY);
    const Descriptor to(target, O_WRONLY | O_CREAT | O_EXCL, 0644);
    pass(from, &to, buffer);
    if (::fsync(to.fd()) != 0) die("sync " + target);
  }
  const Descriptor back(target, O_RDONLY);
  if (::posix_fadvise(back.fd(), 0, 0, POSIX_FADV_DONTNEED) != 0) die("drop " + target);
  if (pass(back, nullptr, buffer) != first) {
    errno = EIO;
    die("the copy differs: " + target);
  }
  if (::fsync(folder.fd()) != 0) die("sync the folder");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    (void)std::fprintf(stderr, "usage: copy_by_hand SOURCE TARGET\n");
    return 2;
  }
  const std::string source = argv[1];
  const std::string target = argv[2];
  const Descriptor folder(target, O_RDONLY | O_DIRECTORY);
  std::vector<std::uint8_t> buffer(buffer_bytes);
  for (const std::string& name : names_in(source))
    copy_one(source + "/" + name, target + "/" + name, folder, buffer);
}
