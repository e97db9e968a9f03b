#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vorlen::testing {

using Path = std::filesystem::path;

// A network share, for what a share's mount does to the folders on it: the files of `source`
// served read-only through FUSE at `at`, in a mount namespace of this process alone. As on many
// shares, it has no volume id and keeps no time of a file's making, and the kernel gives each
// mount a device number of its own and the server makes its inode numbers up at each mount. Ending
// it unmounts it; calls on what was open there fail from then on. It takes root.
class FuseShare {
 public:
  // `on_call` sees each call before it is answered, with what it works on, where that is at hand,
  // and the thread that made it; the share answers nothing else while it has not returned, as a
  // share's server that stops answering.
  using OnCall = std::function<void(std::string_view call, std::string_view path, int caller)>;
  struct Options {
    // How long each call that reaches the server waits before it is answered, as on a share far
    // away; calls that come together wait side by side.
    std::chrono::milliseconds delay{0};
    bool writable = false;  // Takes writes, renames and new folders, as a share one may trash on.
    OnCall on_call = nullptr;
    // Each call answered on a thread of its own, as with a delay, so that a call that `on_call`
    // holds keeps no other waiting.
    bool side_by_side = false;
  };

  // Nothing, with `why_not` set, where it can't be mounted.
  static std::unique_ptr<FuseShare> serve(const Path& source, const Path& at, std::string& why_not,
                                          Options options);
  static std::unique_ptr<FuseShare> serve(const Path& source, const Path& at,
                                          std::string& why_not) {
    return serve(source, at, why_not, Options{});
  }

  // The name of the thread `caller` that made a call, as `on_call` is given it.
  static std::string thread_name(int caller);

  FuseShare(const FuseShare&) = delete;
  FuseShare& operator=(const FuseShare&) = delete;
  ~FuseShare();

 private:
  struct Server;
  explicit FuseShare(std::unique_ptr<Server> server);

  std::unique_ptr<Server> server_;
};

}  // namespace vorlen::testing
