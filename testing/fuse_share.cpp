// Serves a mirror from a thread of this process, with a receive loop of its own in place of
// `fuse_main`. `FuseShare::serve` enters the mount namespace, makes and mounts the session, and
// starts the loop last; `Server` owns all of it and takes it down in its destructor. The loop
// watches the FUSE channel and an eventfd together, so that one write to the latter ends it.
#define FUSE_USE_VERSION 31
#include "testing/fuse_share.h"

#include <fuse.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "testing/fuse_mirror.h"
#include "testing/own_mount.h"

namespace vorlen::testing {

struct FuseShare::Server {
  // FUSE holds a pointer to this as its private data, so the `Server` must not move; it lives on
  // the heap for that.
  Mirror share;
  bool side_by_side = false;  // Each call answered on a thread of its own.
  fuse* session = nullptr;
  int stop = -1;
  std::thread loop;
  std::mutex answering_lock;
  std::vector<std::thread> answering;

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
      // Looked at before the channel, so a stop wins over calls that are still waiting there.
      if (watched[1].revents != 0) break;
      if (watched[0].revents == 0) continue;
      const int received = fuse_session_receive_buf(channel, &buffer);
      if (received == -EINTR || received == -EAGAIN) continue;
      if (received <= 0) break;
      if (!side_by_side) {
        fuse_session_process_buf(channel, &buffer);
        continue;
      }
      // The call keeps its buffer; the next is received into one of its own.
      const std::lock_guard held(answering_lock);
      // The exchange leaves an empty buffer behind, for which the next receive allocates new
      // memory. Each thread frees the memory of its own call.
      answering.emplace_back([channel, call = std::exchange(buffer, fuse_buf{})]() mutable {
        fuse_session_process_buf(channel, &call);
        std::free(call.mem);
      });
    }
    std::free(buffer.mem);
  }

  ~Server() {
    if (loop.joinable()) {
      const std::uint64_t one = 1;
      (void)::write(stop, &one, sizeof one);
      // The loop must end before `answering` is walked, as it is what adds threads to it.
      loop.join();
    }
    // This waits for calls that `on_call` still holds, so a test must let them go before it ends
    // the share.
    for (std::thread& call : answering) call.join();
    // Closing the channel ends the connection, so that calls on what was open there fail.
    if (session != nullptr) {
      fuse_unmount(session);
      fuse_destroy(session);
    }
    if (stop >= 0) ::close(stop);
  }
};

std::unique_ptr<FuseShare> FuseShare::serve(const Path& source, const Path& at,
                                            std::string& why_not, Options options) {
  // Has to come before the mount, which would otherwise show outside this process.
  if (!enter_own_mount_namespace(why_not)) return nullptr;
  auto server = std::make_unique<Server>();
  server->share.source = source.native();
  server->share.writable = options.writable;
  const bool delayed = options.delay > std::chrono::milliseconds::zero();
  if (delayed || options.on_call) {
    server->share.on_call = [delay = options.delay, on_call = std::move(options.on_call)](
                                std::string_view call, std::string_view path) {
      if (on_call) on_call(call, path, fuse_get_context()->pid);
      if (delay > std::chrono::milliseconds::zero()) std::this_thread::sleep_for(delay);
    };
  }
  // With a delay of 100 ms, two calls that come together take about 100 ms this way; one after the
  // other they would take 200.
  server->side_by_side = delayed || options.side_by_side;
  std::vector<std::string> words{
      "share", "-o",
      std::string(options.writable ? "rw" : "ro") + ",fsname=Studio-NAS,subtype=share"};
  // These pointers lead into the strings of `words`, which must not change or grow while they are
  // in use.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  const fuse_operations ops = mirror_operations(server->share);
  server->session = fuse_new(&args, &ops, sizeof ops, &server->share);
  fuse_opt_free_args(&args);
  if (server->session == nullptr) {
    why_not = "FUSE would not start";
    return nullptr;
  }
  if (fuse_mount(server->session, at.c_str()) != 0) {
    // Clearing `session` keeps the destructor of `Server` from unmounting and destroying it a
    // second time.
    fuse_destroy(std::exchange(server->session, nullptr));
    why_not = "FUSE would not mount " + at.native();
    return nullptr;
  }
  server->stop = ::eventfd(0, EFD_CLOEXEC);
  // The raw pointer stays good because the destructor of `Server` joins this thread before the
  // members go.
  server->loop = std::thread([raw = server.get()] { raw->serve(); });
  return std::unique_ptr<FuseShare>(new FuseShare(std::move(server)));
}

std::string FuseShare::thread_name(int caller) {
  // Linux lists threads under /proc by their ids too. If the thread has ended, the file can't be
  // read and the name is empty.
  std::ifstream comm("/proc/" + std::to_string(caller) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

FuseShare::FuseShare(std::unique_ptr<Server> server) : server_(std::move(server)) {}

// Defined here, where `Server` is complete, as the `unique_ptr` needs in order to delete it.
FuseShare::~FuseShare() = default;

}  // namespace vorlen::testing
