// A verified copy of a card, against doing the same by hand.

#include <fmt/core.h>

#include <cstdlib>
#include <vector>

#include "bench/measure.h"
#include "testing/driven_catalog.h"
#include "testing/driven_imports.h"
#include "testing/photo_files.h"

namespace vorlen {
namespace {

constexpr std::size_t file_bytes = 5'000'000;

struct Copied {
  double ms = 0;
  double peak_mb = 0;
};

void shell(const Path& folder, std::string_view script) {
  if (std::system(fmt::format("cd '{}' && {}", folder.native(), script).c_str()) != 0) {
    throw std::runtime_error("the copy by hand failed");
  }
}

void fill(const testing::TempDir& card, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    Bytes photo = testing::jpeg_file({.exif = {.taken = "2024:06:01 10:00:00"}, .seed = i});
    photo.resize(file_bytes, static_cast<std::uint8_t>(i));
    card.write(fmt::format("DCIM/{:04}.JPG", i), photo);
  }
  shell(card.path(), "sync -f .");
}

double by_hand_ms(const testing::TempDir& card) {
  const testing::TempDir target;
  return bench::milliseconds([&] {
    shell(target.path(), fmt::format(R"(
        (cd '{0}' && b3sum DCIM/*) > sums && cp -r '{0}/DCIM' . && sync DCIM/* DCIM . &&
        for f in DCIM/*; do dd if=$f iflag=nocache count=0 status=none; done &&
        b3sum --check --quiet sums)",
                                     card.path().native()));
  });
}

Copied copy_with_vorlen(const testing::TempDir& card) {
  testing::DrivenCatalog library;
  library.launch();
  testing::Driver& app = *library.app;
  app.ok("settings_use_first_copy_location", R"({"sources": []})");
  const json::Object request{{"token", pick_source(app, card.path())},
                             {"grouping", testing::parse_json(testing::one_shoot)},
                             {"mode", "copy"}};
  const double ms = bench::milliseconds([&] {
    const json::Value job = library.request("import_start_source", request)["job_id"];
    if (await_job(app, job)["counts"]["all_verified"] != json::Value(true)) {
      throw std::runtime_error("the copy was not verified");
    }
  });
  const std::string status =
      testing::must(files::read_text(fmt::format("/proc/{}/status", app.pid())));
  return {ms, std::stod(status.substr(status.find("VmHWM:") + 6)) / 1024};
}

}  // namespace
}  // namespace vorlen

int main() {
  using namespace vorlen;
  const testing::TempDir card;
  fill(card, 200);
  // Both sides wait mostly on the disk, whose pace wanders from one second to the next; taken in
  // turns, three times each, they meet the same disk, and the medians say more than one try.
  constexpr int turns = 3;
  std::vector<double> peer_ms;
  std::vector<double> our_ms;
  Copied whole;
  for (int turn = 0; turn < turns; ++turn) {
    peer_ms.push_back(by_hand_ms(card));
    whole = copy_with_vorlen(card);
    our_ms.push_back(whole.ms);
  }
  // Both take several batches, so both figures include the previews being made meanwhile.
  fill(card, 600);
  const Copied triple = copy_with_vorlen(card);

  bench::report_against("copy and verify 200 × 5 MB, median of 3", bench::percentile(our_ms, 50),
                        "b3sum, cp, sync, b3sum", bench::percentile(peer_ms, 50), 1);
  bench::report_against("peak memory for 600", triple.peak_mb, "200 files", whole.peak_mb, 1.25,
                        "MB");
}
