// Renditions beside libvips, and originals beside a verified copy by hand.

#include <fmt/core.h>
#include <sys/resource.h>

#include "measure.h"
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

}  // namespace

int main() {
  renditions();
  originals();
}
