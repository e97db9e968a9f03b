// A verified copy of a card, against doing the same by hand.

#include <fmt/core.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>

#include "bench/measure.h"
#include "testing/driven_catalog.h"
#include "testing/driven_imports.h"
#include "testing/photo_files.h"

namespace vorlen {
namespace {

constexpr std::size_t file_bytes = 5'000'000;
constexpr std::uint32_t file_count = 200;
// About what a card reader of the common kind manages.
constexpr std::uint64_t card_bytes_per_second = 80'000'000;

struct Copied {
  double ms = 0;
  double peak_mb = 0;
};

void shell(const Path& folder, std::string_view script) {
  if (std::system(fmt::format("cd '{}' && {}", folder.native(), script).c_str()) != 0) {
    throw std::runtime_error(fmt::format("failed: {}", script));
  }
}

void fill(const Path& card, std::uint32_t count) {
  std::filesystem::create_directories(card / "DCIM");
  for (std::uint32_t i = 0; i < count; ++i) {
    Bytes photo = testing::jpeg_file({.exif = {.taken = "2024:06:01 10:00:00"}, .seed = i});
    photo.resize(file_bytes, static_cast<std::uint8_t>(i));
    std::ofstream(card / fmt::format("DCIM/{:04}.JPG", i), std::ios::binary)
        .write(reinterpret_cast<const char*>(photo.data()),
               static_cast<std::streamsize>(photo.size()));
  }
  shell(card, "sync -f .");
}

Path bin_dir() {
  return testing::must(files::canonical("/proc/self/exe")).parent_path();
}

double plain_peer_ms(const Path& card) {
  const testing::TempDir target;
  return bench::milliseconds([&] {
    shell(target.path(), fmt::format(R"(
        (cd '{0}' && b3sum DCIM/*) > sums && cp -r '{0}/DCIM' . && sync DCIM/* DCIM . &&
        for f in DCIM/*; do dd if=$f iflag=nocache count=0 status=none; done &&
        b3sum --check --quiet sums)",
                                     card.native()));
  });
}

// Each file hashed, copied, synced, read back past the cache and hashed again, and its folder
// synced, one after another.
double by_hand_ms(const Path& card) {
  const testing::TempDir target;
  return bench::milliseconds([&] {
    shell(target.path(),
          fmt::format("'{}' '{}/DCIM' .", (bin_dir() / "copy_by_hand").native(), card.native()));
  });
}

// `just_before` runs once the application is ready, before the copy is begun and timed.
Copied copy_with_vorlen(const Path& card, const std::function<void()>& just_before = {}) {
  testing::DrivenCatalog library;
  library.launch();
  testing::Driver& app = *library.app;
  app.ok("settings_use_first_copy_location", R"({"sources": []})");
  const json::Object request{{"token", pick_source(app, card)},
                             {"grouping", testing::parse_json(testing::one_shoot)},
                             {"mode", "copy"}};
  if (just_before) just_before();
  const double ms = bench::milliseconds([&] {
    const json::Value job = library.request("import_start_source", request)["job_id"];
    const json::Value ended = await_job(app, job);
    if (ended["counts"]["all_verified"] != json::Value(true)) {
      throw std::runtime_error("the copy was not verified: " + json::to_text(ended));
    }
  });
  const std::string status =
      testing::must(files::read_text(fmt::format("/proc/{}/status", app.pid())));
  return {ms, std::stod(status.substr(status.find("VmHWM:") + 6)) / 1024};
}

void write_line(const Path& file, const std::string& line) {
  std::ofstream out(file);
  out << line << '\n';
  out.flush();
  if (!out) throw std::runtime_error(fmt::format("could not write {}", file.native()));
}

// An ext4 volume on a loop device, read no faster than a card reader by whoever is in its
// throttled group, which this process joins while it lives. It takes root; `why_not` says what was
// missing where it cannot be made.
class SlowCard {
 public:
  static std::unique_ptr<SlowCard> make(const testing::TempDir& folder, std::string& why_not) {
    const Path image = folder / "card.img";
    if (geteuid() != 0) {
      why_not = "it takes root";
      return nullptr;
    }
    auto card = std::unique_ptr<SlowCard>(new SlowCard(folder / "card"));
    std::filesystem::create_directory(card->root_);
    if (std::system(fmt::format("truncate -s 1200M '{0}' && mkfs.ext4 -q -F '{0}'", image.native())
                        .c_str()) != 0) {
      why_not = "no mkfs.ext4";
      return nullptr;
    }
    card->device_ = run(fmt::format("losetup --find --show --direct-io=on '{}'", image.native()));
    if (card->device_.empty() ||
        std::system(fmt::format("mount '{}' '{}'", card->device_, card->root_.native()).c_str()) !=
            0) {
      why_not = "no loop device to mount";
      return nullptr;
    }
    card->mounted_ = true;
    // A card has no such folder, and a copy would count it as skipped.
    std::filesystem::remove(card->root_ / "lost+found");
    if (!card->throttle()) {
      why_not = "no blkio or io controller to throttle it";
      return nullptr;
    }
    return card;
  }

  SlowCard(const SlowCard&) = delete;
  SlowCard& operator=(const SlowCard&) = delete;
  ~SlowCard() {
    if (!group_.empty()) {
      write_line(group_.parent_path() / "cgroup.procs", std::to_string(getpid()));
      ::rmdir(group_.c_str());
    }
    if (mounted_) (void)std::system(fmt::format("umount '{}'", root_.native()).c_str());
    if (!device_.empty()) (void)std::system(fmt::format("losetup --detach {}", device_).c_str());
  }

  const Path& root() const { return root_; }

  // So that the next read of the card comes from it, not from memory.
  static void drop_caches() {
    ::sync();
    write_line("/proc/sys/vm/drop_caches", "3");
  }

 private:
  explicit SlowCard(Path root) : root_(std::move(root)) {}

  static std::string run(const std::string& command) {
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
    std::array<char, 256> line{};
    if (!pipe || std::fgets(line.data(), line.size(), pipe.get()) == nullptr) return {};
    std::string out = line.data();
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // The first version of control groups, where the hierarchy has one; else the second.
  bool throttle() {
    struct stat device{};
    if (::stat(device_.c_str(), &device) != 0) return false;
    const std::string limit = fmt::format("{}:{} ", major(device.st_rdev), minor(device.st_rdev));
    const std::string name = fmt::format("vorlen-bench-{}", getpid());
    const bool v1 = std::filesystem::exists("/sys/fs/cgroup/blkio/cgroup.procs");
    group_ = (v1 ? Path("/sys/fs/cgroup/blkio") : Path("/sys/fs/cgroup")) / name;
    if (::mkdir(group_.c_str(), 0755) != 0) {
      group_.clear();
      return false;
    }
    if (v1) {
      write_line(group_ / "blkio.throttle.read_bps_device",
                 limit + std::to_string(card_bytes_per_second));
    } else {
      write_line(group_ / "io.max", limit + fmt::format("rbps={}", card_bytes_per_second));
    }
    write_line(group_ / "cgroup.procs", std::to_string(getpid()));
    return true;
  }

  Path root_;
  std::string device_;
  bool mounted_ = false;
  Path group_;
};

void compare_on_disk() {
  const testing::TempDir card;
  fill(card.path(), file_count);
  // Both sides wait mostly on the disk, whose pace wanders from one second to the next; taken in
  // turns, three times each, they meet the same disk, and the medians say more than one try.
  constexpr int turns = 3;
  std::vector<double> plain_ms;
  std::vector<double> hand_ms;
  std::vector<double> our_ms;
  Copied whole;
  for (int turn = 0; turn < turns; ++turn) {
    plain_ms.push_back(plain_peer_ms(card.path()));
    hand_ms.push_back(by_hand_ms(card.path()));
    whole = copy_with_vorlen(card.path());
    our_ms.push_back(whole.ms);
  }
  // Both take several batches, so both figures include the previews being made meanwhile.
  fill(card.path(), 3 * file_count);
  const Copied triple = copy_with_vorlen(card.path());

  const double ours = bench::percentile(our_ms, 50);
  bench::report_against("copy and verify 200 × 5 MB, median of 3", ours, "b3sum, cp, sync, b3sum",
                        bench::percentile(plain_ms, 50), 1);
  bench::report_against("Copy and verify beside the same steps by hand", ours, "each file by hand",
                        bench::percentile(hand_ms, 50), 0.9);
  bench::report_against("peak memory for 600", triple.peak_mb, "200 files", whole.peak_mb, 1.25,
                        "MB");
}

void compare_from_slow_card() {
  const testing::TempDir folder;
  std::string why_not;
  const std::unique_ptr<SlowCard> card = SlowCard::make(folder, why_not);
  if (!card) {
    (void)std::fprintf(stderr, "Copy and verify from a slow card: skipped, %s\n", why_not.c_str());
    return;
  }
  fill(card->root(), file_count);
  constexpr int turns = 3;
  std::vector<double> hand_ms;
  std::vector<double> our_ms;
  for (int turn = 0; turn < turns; ++turn) {
    SlowCard::drop_caches();
    hand_ms.push_back(by_hand_ms(card->root()));
    our_ms.push_back(copy_with_vorlen(card->root(), SlowCard::drop_caches).ms);
  }
  bench::report_against("Copy and verify from a slow card", bench::percentile(our_ms, 50),
                        "each file by hand", bench::percentile(hand_ms, 50), 0.9);
}

}  // namespace
}  // namespace vorlen

int main() {
  // Caught, so that the slow card is unmounted, detached and left by the way out.
  try {
    vorlen::compare_on_disk();
    vorlen::compare_from_slow_card();
  } catch (const std::exception& error) {
    (void)std::fprintf(stderr, "copy_bench: %s\n", error.what());
    return 1;
  }
}
