// A verified copy of a card, against doing the same by hand.

#include <fmt/core.h>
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

// A folder shown as a card in its reader would be, read no faster than the reader reads (see
// `stand_ins/slow_card.cpp`), while this lives. It takes root, to mount it and to drop the
// system's caches; `why_not` says what was missing where it cannot be made.
class SlowCard {
 public:
  static std::unique_ptr<SlowCard> make(const testing::TempDir& folder, std::string& why_not) {
    if (geteuid() != 0) {
      why_not = "it takes root";
      return nullptr;
    }
    auto card = std::unique_ptr<SlowCard>(new SlowCard(folder / "files", folder / "card"));
    std::filesystem::create_directory(card->files_);
    std::filesystem::create_directory(card->root_);
    if (std::system(fmt::format("'{}' '{}' '{}' {}", (bin_dir() / "slow_card").native(),
                                card->files_.native(), card->root_.native(), card_bytes_per_second)
                        .c_str()) != 0) {
      why_not = "it could not be mounted";
      return nullptr;
    }
    card->mounted_ = true;
    return card;
  }

  SlowCard(const SlowCard&) = delete;
  SlowCard& operator=(const SlowCard&) = delete;
  ~SlowCard() {
    if (mounted_) (void)std::system(fmt::format("umount '{}'", root_.native()).c_str());
  }

  // Where its files are written, since the card itself is read-only.
  const Path& files() const { return files_; }
  const Path& root() const { return root_; }

  // So that the next read of the card comes from it, not from memory.
  static void drop_caches() {
    ::sync();
    write_line("/proc/sys/vm/drop_caches", "3");
  }

 private:
  SlowCard(Path files, Path root) : files_(std::move(files)), root_(std::move(root)) {}

  Path files_;
  Path root_;
  bool mounted_ = false;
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
  fill(card->files(), file_count);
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

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  // Caught, so that the slow card is unmounted by the way out.
  try {
    if (only.empty() || only == "disk") vorlen::compare_on_disk();
    if (only.empty() || only == "card") vorlen::compare_from_slow_card();
  } catch (const std::exception& error) {
    (void)std::fprintf(stderr, "copy_bench: %s\n", error.what());
    return 1;
  }
}
