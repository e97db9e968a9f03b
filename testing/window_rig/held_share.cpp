// A share that stops answering as a hand-off publishes onto it, for trying the program in its
// window: shows the files of SOURCE at MOUNT and takes writes, and from the first rename that
// brings a file into view (to a path none of whose names begins with a dot) it answers no call
// until the file RELEASE exists, as a share does that hangs while a write is under way and later
// comes back. It holds once.
//
//   vorlen-held-share SOURCE MOUNT RELEASE
//
// Returns once MOUNT shows the files, leaving a process that serves them until MOUNT is unmounted.
// Takes root.
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "testing/fuse_mirror.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    (void)std::fprintf(stderr, "usage: vorlen-held-share SOURCE MOUNT RELEASE\n");
    return 2;
  }
  std::optional<vorlen::testing::Mirror> mirrored =
      vorlen::testing::mirror_of("vorlen-held-share", argv[1]);
  if (!mirrored) return 2;
  vorlen::testing::Mirror& share = *mirrored;
  // Whole too, since the process that serves leaves the folder it was started in.
  const std::string release = std::filesystem::absolute(argv[3]).string();
  share.writable = true;
  share.own_inodes = true;

  static std::atomic<bool> holding = false;
  static std::atomic<bool> held_once = false;
  share.on_call = [release](std::string_view call, std::string_view path) {
    const bool hidden = path.find("/.") != std::string_view::npos;
    if (call == "rename" && !hidden && !held_once.exchange(true)) {
      holding = true;
      (void)std::fprintf(stderr, "vorlen-held-share: holding every call from a rename on\n");
    }
    while (holding) {
      struct stat found{};
      if (::stat(release.c_str(), &found) == 0) {
        holding = false;
        (void)std::fprintf(stderr, "vorlen-held-share: answering again\n");
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  };

  return vorlen::testing::serve_in_background(
      share, argv[0], argv[2], "default_permissions,fsname=held_share,subtype=held_share");
}
