#define FUSE_USE_VERSION 31
#include "testing/fuse_share.h"

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "testing/own_mount.h"

namespace vorlen::testing {
namespace {

const std::string& served() {
  return *static_cast<const std::string*>(fuse_get_context()->private_data);
}

std::string in_source(const char* path) {
  return served() + path;
}

int get_attributes(const char* path, struct stat* found, fuse_file_info* /*file*/) {
  return ::lstat(in_source(path).c_str(), found) == 0 ? 0 : -errno;
}

int list(const char* path, void* buffer, fuse_fill_dir_t fill, off_t /*offset*/,
         fuse_file_info* /*file*/, fuse_readdir_flags /*flags*/) {
  DIR* folder = ::opendir(in_source(path).c_str());
  if (folder == nullptr) return -errno;
  while (const dirent* entry = ::readdir(folder)) {
    if (fill(buffer, entry->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  ::closedir(folder);
  return 0;
}

int open_file(const char* path, fuse_file_info* file) {
  if ((file->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  const int fd = ::open(in_source(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  file->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int read_file(const char* /*path*/, char* buffer, std::size_t size, off_t offset,
              fuse_file_info* file) {
  const ssize_t read = ::pread(static_cast<int>(file->fh), buffer, size, offset);
  return read >= 0 ? static_cast<int>(read) : -errno;
}

int release(const char* /*path*/, fuse_file_info* file) {
  ::close(static_cast<int>(file->fh));
  return 0;
}

fuse_operations operations() {
  fuse_operations ops{};
  ops.getattr = get_attributes;
  ops.readdir = list;
  ops.open = open_file;
  ops.read = read_file;
  ops.release = release;
  return ops;
}

}  // namespace

struct FuseShare::Server {
  std::string source;
  fuse* session = nullptr;
  int stop = -1;
  std::thread loop;

  // Answers each call until told to stop, as a share's server does.
  void serve() {
    fuse_session* channel = fuse_get_session(session);
    fuse_buf buffer{};
    std::vector<pollfd> watched{{fuse_session_fd(channel), POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
      if (::poll(watched.data(), watched.size(), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (watched[1].revents != 0) break;
      if (watched[0].revents == 0) continue;
      const int received = fuse_session_receive_buf(channel, &buffer);
      if (received == -EINTR || received == -EAGAIN) continue;
      if (received <= 0) break;
      fuse_session_process_buf(channel, &buffer);
    }
    std::free(buffer.mem);
  }

  ~Server() {
    if (loop.joinable()) {
      const std::uint64_t one = 1;
      (void)::write(stop, &one, sizeof one);
      loop.join();
    }
    // Closing the channel ends the connection, so that calls on what was open there fail.
    if (session != nullptr) {
      fuse_unmount(session);
      fuse_destroy(session);
    }
    if (stop >= 0) ::close(stop);
  }
};

std::unique_ptr<FuseShare> FuseShare::serve(const Path& source, const Path& at,
                                            std::string& why_not) {
  if (!enter_own_mount_namespace(why_not)) return nullptr;
  auto server = std::make_unique<Server>();
  server->source = source.native();
  std::vector<std::string> words{"share", "-o", "ro,fsname=Studio-NAS,subtype=share"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  const fuse_operations ops = operations();
  server->session = fuse_new(&args, &ops, sizeof ops, &server->source);
  fuse_opt_free_args(&args);
  if (server->session == nullptr) {
    why_not = "FUSE would not start";
    return nullptr;
  }
  if (fuse_mount(server->session, at.c_str()) != 0) {
    fuse_destroy(std::exchange(server->session, nullptr));
    why_not = "FUSE would not mount " + at.native();
    return nullptr;
  }
  server->stop = ::eventfd(0, EFD_CLOEXEC);
  server->loop = std::thread([raw = server.get()] { raw->serve(); });
  return std::unique_ptr<FuseShare>(new FuseShare(std::move(server)));
}

FuseShare::FuseShare(std::unique_ptr<Server> server) : server_(std::move(server)) {}

FuseShare::~FuseShare() = default;

}  // namespace vorlen::testing
