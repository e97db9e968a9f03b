// Renditions beside libvips, and originals beside a verified copy by hand.

#include <fmt/core.h>
#include <sys/resource.h>

#include "handoff_plan.h"
#include "measure.h"
#include "preview/codecs/jpeg.h"
#include "testing/driven_catalog.h"
#include "testing/handoff_job.h"
#include "testing/photo_files.h"

namespace {

using namespace vorlen;
using testing::must;

// The script runs with `folder` as its working directory, and the shell's own start is part of the
// time. A failing exit status throws, so no row is printed for work that was not done.
double shell_milliseconds(const Path& folder, std::string_view script) {
  return bench::milliseconds([&] {
    const std::string command = fmt::format("cd '{}' && {}", folder.native(), script);
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  });
}

double handoff_milliseconds(testing::HandoffJob& job, const handoff::Target& target) {
  // Flushes the file system that holds the freshly written photos, so that the timed hand-off does
  // not share the disk with their delayed writes.
  shell_milliseconds(job.temp.path(), "sync -f .");
  return bench::milliseconds([&] {
    job.start(target);
    // A hand-off that ends without a verified job throws, so its time is never reported.
    if (!must(job.write()).verified_job) throw std::runtime_error(job.states());
  });
}

// The floor of the renditions: every file decoded at full size, one after another, as their turns
// at the decode gate allow. Only the decodes are timed, as only they hold the turn: each file is
// read, and the memory for its pixels made ready, before its decode begins.
double full_size_decodes_milliseconds(const Path& folder, int count) {
  double total = 0;
  std::optional<preview::RgbImage> image;
  for (int i = 0; i < count; ++i) {
    const std::string text = must(files::read_text(folder / fmt::format("{}.JPG", i)));
    const Bytes file(text.begin(), text.end());
    // The pixel buffer is sized by the first file and reused for the rest, so all files must share
    // its dimensions, as the copies made in `renditions` do.
    if (!image) image = must(preview::RgbImage::black(must(preview::jpeg_dimensions(file))));
    total += bench::milliseconds([&] { must(preview::decode_jpeg_into(file, *image)); });
  }
  return total;
}

void renditions() {
  constexpr int count = 100;
  testing::HandoffJob job;
  const Bytes photo = testing::jpeg_file({.size = {6000, 4000}, .grain = 7});
  for (int i = 0; i < count; ++i) job.add_file(fmt::format("{}.JPG", i), photo);
  const double ours = handoff_milliseconds(
      job, handoff::Recipe{.slug = "web", .name = "Web", .sizing = handoff::LongEdge{2048}});
  const double floor = full_size_decodes_milliseconds(job.temp / "photos", count);
  // Four processes take 25 files each, with libvips held to one thread in each, so the 100 files
  // make exactly one batch per process. Another `count` needs another `-n`: 200 files would make
  // eight batches, four at a time. The outputs end in lowercase `.jpg`, which `*.JPG` does not
  // match.
  const double theirs = shell_milliseconds(job.temp / "photos",
                                           "ls *.JPG | VIPS_CONCURRENCY=1 xargs -P4 -n25 "
                                           "vipsthumbnail -s 2048 -o 'vips-%s.jpg[Q=85]'");
  bench::report_against("100 renditions beside their full-size decodes", ours, "the decodes alone",
                        floor, 1.1);
  bench::report_against("100 renditions of 24 MP at 2048 px", ours, "vipsthumbnail", theirs, 2);

  // This is the peak of the whole process so far, in KiB on Linux. It takes in the full-size
  // decodes above but not the vipsthumbnail processes, which are children. `main` runs this
  // benchmark first, so the originals cannot have raised it.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  bench::report_within("Memory for those renditions", static_cast<double>(usage.ru_maxrss) / 1024,
                       2048, "MiB");
}

void originals() {
  // The disk's pace wanders from one second to the next; taken in turns, three times each, all
  // three meet the same disk, and the medians say more than one try.
  constexpr int turns = 3;
  // The helper program is looked for beside this executable, whatever the working directory is.
  const std::string by_hand =
      (must(files::canonical("/proc/self/exe")).parent_path() / "copy_by_hand").native();
  std::vector<double> our_ms;
  std::vector<double> plain_ms;
  std::vector<double> hand_ms;
  for (int turn = 0; turn < turns; ++turn) {
    // A new job each turn brings a new folder, so `mkdir` finds neither `plain` nor `by-hand`
    // there already.
    testing::HandoffJob job;
    for (int i = 0; i < 200; ++i) {
      // File i is filled with the byte i + 1, from 1 to 200, so no two files have the same
      // content.
      job.add_file(fmt::format("{}.JPG", i), Bytes(5'000'000, static_cast<std::uint8_t>(i + 1)));
    }
    our_ms.push_back(handoff_milliseconds(job, handoff::PackageOptions{}));
    // The copies are synced before `dd` asks for their cached pages to be dropped, since unwritten
    // pages cannot be. The last `b3sum` then has to read from the disk and not from memory. The
    // sums hold bare file names, so they can be checked from inside `plain`.
    plain_ms.push_back(shell_milliseconds(job.temp.path(), R"(
        mkdir plain && cd photos && b3sum --num-threads 1 * > ../sums && cp * ../plain &&
        cd ../plain && sync * . && for file in *; do dd if=$file iflag=nocache count=0 status=none; done &&
        b3sum --num-threads 1 --no-mmap --quiet --check ../sums)"));
    hand_ms.push_back(shell_milliseconds(
        job.temp.path(), fmt::format("mkdir by-hand && '{}' photos by-hand", by_hand)));
  }
  const double ours = bench::percentile(our_ms, 50);
  bench::report_against("Hand off 200 originals of 5 MB", ours, "b3sum, cp, sync, b3sum",
                        bench::percentile(plain_ms, 50), 1.5);
  // A factor below one means that the hand-off has to win: if the copy by hand takes 1,000 ms, it
  // may take 900.
  bench::report_against("Hand off 200 originals beside the same steps by hand", ours,
                        "each file by hand", bench::percentile(hand_ms, 50), 0.9);
}

// Through the application, as the interface would see it.
void deciding_meanwhile() {
  using json::Object;
  testing::DrivenCatalog library;
  for (int i = 0; i < 200; ++i) {
    library.temp.write(fmt::format("photos/{}.JPG", i), Bytes(5'000'000, 1));
    library.add_photo({.path = fmt::format("{}.JPG", i), .cull = 1});
  }
  library.launch_settled();
  library.app->pick(must(library.temp.dir("out").path()));
  const json::Value token =
      library.request("handoff_pick_package", R"({"source_root_ids": []})")["token"];
  // The token of the prepared plan serves as the job's uid, both to start it and to ask for its
  // state.
  const Object job{
      {"job_uid", library.request("handoff_prepare",
                                  bench::library_package_plan(token, "picks"))["plan_token"]}};
  library.request("handoff_confirm_destinations",
                  Object{{"tokens", json::Array{token}}, {"consented_tokens", json::Array{token}}});
  library.request("handoff_start", job);

  std::vector<double> times;
  while (library.request("handoff_status", job)["state"] == "running") {
    // The photo starts as a pick and the first decision makes it a maybe, so each decision changes
    // the value that the last one left.
    const Object decision{{"image_ids", json::Array{"1"}},
                          {"cull", times.size() % 2 == 0 ? "maybe" : "pick"}};
    times.push_back(bench::milliseconds([&] { library.request("catalog_set_cull", decision); }));
    system_clock().sleep_for(std::chrono::milliseconds(10));
  }
  // The loop ends on any state other than running, so the count of files is what tells a finished
  // hand-off from a failed one.
  if (library.temp.files("out").size() != 200) throw std::runtime_error("the hand-off failed");
  bench::report_within("Slowest decision during such a hand-off", bench::percentile(times, 100),
                       100);
}

}  // namespace

// One argument picks a single benchmark by name; without it all three run, and any other word runs
// none.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "renditions") renditions();
  if (only.empty() || only == "originals") originals();
  if (only.empty() || only == "deciding") deciding_meanwhile();
}
