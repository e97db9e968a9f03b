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
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "testing/fuse_mirror.h"

namespace {

using Clock = std::chrono::steady_clock;

// The reader's one channel, which hands bytes out at its rate to one read after another.
class Channel {
 public:
  explicit Channel(double rate) : seconds_per_byte_(1 / rate) {}

  // Waits until `bytes` asked for now have come through.
  void pass(std::size_t bytes) {
    const auto transfer = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(bytes) * seconds_per_byte_));
    Clock::time_point through;
    {
      const std::lock_guard lock(mutex_);
      free_at_ = std::max(free_at_, Clock::now()) + transfer;
      through = free_at_;
    }
    std::this_thread::sleep_until(through);
  }

 private:
  double seconds_per_byte_;
  std::mutex mutex_;
  Clock::time_point free_at_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    (void)std::fprintf(stderr, "usage: slow_card SOURCE MOUNT RATE\n");
    return 2;
  }
  std::optional<vorlen::testing::Mirror> mirrored =
      vorlen::testing::mirror_of("slow_card", argv[1]);
  if (!mirrored) return 2;
  vorlen::testing::Mirror& card = *mirrored;
  const double rate = std::strtod(argv[3], nullptr);
  if (rate <= 0) {
    (void)std::fprintf(stderr, "slow_card: RATE must be a number of bytes a second above 0\n");
    return 2;
  }
  Channel channel(rate);
  card.on_read = [&channel](std::size_t bytes) { channel.pass(bytes); };
  // What was read stays in memory, as a card's files do, until the system's caches are dropped; a
  // file is known by what it is on every look.
  card.keeps_reads = true;
  card.own_inodes = true;

  // Run in the background once mounted, a thread for each read that waits its turn.
  return vorlen::testing::serve_in_background(card, argv[0], argv[2],
                                              "ro,fsname=slow_card,default_permissions");
}
