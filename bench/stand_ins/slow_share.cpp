// A network share that answers slowly, for the benchmarks: shows the files of SOURCE at MOUNT,
// read-only unless asked to take writes, and answers every call that reaches it, a look, a listing,
// an opening or a read of one piece, DELAY milliseconds after it came, as a share far away does.
// Calls that come together wait side by side, as on a link whose time goes on the way there and
// back rather than on the bytes. What was read is not kept beyond an opening, so a second read of a
// file reaches it again.
//
//   slow_share SOURCE MOUNT DELAY [rw]
//
// Returns once MOUNT shows the files, leaving a process that serves them until MOUNT is unmounted.
// Takes root, or a `fusermount3` that may mount for the caller.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "testing/fuse_mirror.h"

int main(int argc, char** argv) {
  const bool writable = argc == 5 && std::string_view(argv[4]) == "rw";
  if (argc != 4 && !writable) {
    (void)std::fprintf(stderr, "usage: slow_share SOURCE MOUNT DELAY [rw]\n");
    return 2;
  }
  std::optional<vorlen::testing::Mirror> mirrored =
      vorlen::testing::mirror_of("slow_share", argv[1]);
  if (!mirrored) return 2;
  vorlen::testing::Mirror& share = *mirrored;
  const double milliseconds = std::strtod(argv[3], nullptr);
  if (milliseconds < 0) {
    (void)std::fprintf(stderr, "slow_share: DELAY must be a number of milliseconds\n");
    return 2;
  }
  const auto delay = std::chrono::microseconds(static_cast<std::int64_t>(milliseconds * 1000));
  // Each call's way there and back; a file is known by what it is on every look.
  share.on_call = [delay](std::string_view /*call*/, std::string_view /*path*/) {
    std::this_thread::sleep_for(delay);
  };
  share.own_inodes = true;
  share.writable = writable;

  // Run in the background once mounted, a thread for each call that waits.
  return vorlen::testing::serve_in_background(
      share, argv[0], argv[2],
      std::string(writable ? "rw" : "ro") +
          ",fsname=slow_share,subtype=slow_share,default_permissions");
}
