// Renditions beside libvips, and originals beside a verified copy by hand.

#include <fmt/core.h>
#include <sys/resource.h>

#include "handoff_plan.h"
#include "measure.h"
#include "testing/driven_catalog.h"
#include "testing/handoff_job.h"
#include "testing/photo_files.h"

namespace {

using namespace vorlen;
using testing::must;

double shell_milliseconds(const Path& folder, std::string_view script) {
  return bench::milliseconds([&] {
    const std::string command = fmt::format("cd '{}' && {}", folder.native(), script);
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  });
}

double handoff_milliseconds(testing::HandoffJob& job, const handoff::Target& target) {
  shell_milliseconds(job.temp.path(), "sync -f .");
  return bench::milliseconds([&] {
    job.start(target);
    if (!must(job.write()).verified_job) throw std::runtime_error(job.states());
  });
}

void renditions() {
  testing::HandoffJob job;
  const Bytes photo = testing::jpeg_file({.size = {6000, 4000}, .grain = 7});
  for (int i = 0; i < 100; ++i) job.add_file(fmt::format("{}.JPG", i), photo);
  const double ours = handoff_milliseconds(
      job, handoff::Recipe{.slug = "web", .name = "Web", .sizing = handoff::LongEdge{2048}});
  const double theirs = shell_milliseconds(job.temp / "photos",
                                           "ls *.JPG | VIPS_CONCURRENCY=1 xargs -P4 -n25 "
                                           "vipsthumbnail -s 2048 -o 'vips-%s.jpg[Q=85]'");
  bench::report_against("100 renditions of 24 MP at 2048 px", ours, "vipsthumbnail", theirs, 2);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  bench::report_within("Memory for those renditions", static_cast<double>(usage.ru_maxrss) / 1024,
                       2048, "MiB");
}

void originals() {
  testing::HandoffJob job;
  for (int i = 0; i < 200; ++i) {
    job.add_file(fmt::format("{}.JPG", i), Bytes(5'000'000, static_cast<std::uint8_t>(i + 1)));
  }
  const double ours = handoff_milliseconds(job, handoff::PackageOptions{});
  const double theirs = shell_milliseconds(job.temp.path(), R"(
      mkdir by-hand && cd photos && b3sum --num-threads 1 * > ../sums && cp * ../by-hand &&
      cd ../by-hand && sync * . && for file in *; do dd if=$file iflag=nocache count=0 status=none; done &&
      b3sum --num-threads 1 --no-mmap --quiet --check ../sums)");
  bench::report_against("Hand off 200 originals of 5 MB", ours, "b3sum, cp, sync, b3sum", theirs,
                        1.5);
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
  const Object job{
      {"job_uid", library.request("handoff_prepare",
                                  bench::library_package_plan(token, "picks"))["plan_token"]}};
  library.request("handoff_confirm_destinations",
                  Object{{"tokens", json::Array{token}}, {"consented_tokens", json::Array{token}}});
  library.request("handoff_start", job);

  std::vector<double> times;
  while (library.request("handoff_status", job)["state"] == "running") {
    const Object decision{{"image_ids", json::Array{"1"}},
                          {"cull", times.size() % 2 == 0 ? "maybe" : "pick"}};
    times.push_back(bench::milliseconds([&] { library.request("catalog_set_cull", decision); }));
    system_clock().sleep_for(std::chrono::milliseconds(10));
  }
  if (library.temp.files("out").size() != 200) throw std::runtime_error("the hand-off failed");
  bench::report_within("Slowest decision during such a hand-off", bench::percentile(times, 100),
                       100);
}

}  // namespace

int main() {
  renditions();
  originals();
  deciding_meanwhile();
}
