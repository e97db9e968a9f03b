// First previews and the first deep-zoom tile beside libvips, and a cached thumb.

#include <fmt/core.h>

#include <cstdlib>
#include <fstream>

#include "base/uuid.h"
#include "bench/measure.h"
#include "preview/scheduler/initial_queue.h"
#include "testing/driven_catalog.h"
#include "testing/photo_files.h"
#include "testing/test_catalog.h"

namespace vorlen::bench {
namespace {

using namespace vorlen::testing;

constexpr int photo_count = 200;
constexpr preview::Size photo_size{6000, 4000};
constexpr int grain = 7;  // Makes such a JPEG about 5 MB.

// The `&&` keeps the command from running anywhere else when the folder can't be entered. Any
// status but 0 throws, so a peer that failed never leaves a time to compare with. The quotes let
// the path hold spaces.
void run_peer(const Path& folder, std::string_view command) {
  const std::string line = fmt::format("cd '{}' && {}", folder.native(), command);
  if (std::system(line.c_str()) != 0) throw std::runtime_error("failed: " + line);
}

// Every photo is the same file under another name, which spares the disk and favours nobody.
std::vector<std::string> add_photos(const TempDir& temp, std::string_view extension,
                                    ByteView contents) {
  // The model stays beside `photos`, not in it, so the peers that list that folder don't count it;
  // its size and the `dzsave` peer are taken from it later.
  const Path first = temp.write(fmt::format("model.{}", extension), contents);
  temp.dir("photos");
  std::vector<std::string> names;
  for (int i = 0; i < photo_count; ++i) {
    names.push_back(fmt::format("{:03}.{}", i, extension));
    // Throws if the name exists, so an extension can be added once per `temp`. JPEGs and RAW files
    // share the folder, as 000.jpg to 199.jpg and 000.dng to 199.dng.
    std::filesystem::create_hard_link(first, temp / "photos" / names.back());
  }
  return names;
}

double peak_megabytes_of(const std::function<void()>& work) {
  // On Linux, writing 5 here resets the process's peak resident size to its present size, so what
  // was resident before `work` still counts. The unnamed stream closes at the end of the
  // statement, which flushes the 5 before `work` starts.
  std::ofstream("/proc/self/clear_refs") << "5";
  work();
  std::ifstream status("/proc/self/status");
  std::string word;
  // Without the label the loop runs to the end of the file, the read below fails, and the result
  // is 0.
  while (status >> word && word != "VmHWM:") {}
  double kilobytes = 0;
  status >> kilobytes;
  return kilobytes / 1000;
}

// The first two figures are for the whole pass, the last is a mean for one photo.
struct FirstPass {
  double milliseconds = 0;
  double peak_megabytes = 0;
  double megabytes_read_each = 0;
};

// Each call has its own cache folder, so the RAW pass can't find previews that the JPEG pass
// stored.
FirstPass first_pass(const TempDir& temp, const std::vector<std::string>& names,
                     preview::OriginalKind kind) {
  const TempDir cache;
  const preview::PreviewStore store(cache / "previews");
  const auto backlog = must(preview::UpgradeBacklog::open(store));
  const files::LibraryRoots roots;
  // The same id 0 goes with every photo submitted below, whose names are relative to this root.
  roots.install_root_id(0, temp.dir("photos"));
  preview::InitialQueue queue;
  // Everything is queued before the clock starts, so only the draining is timed. A new uid for
  // each name makes 200 photos of what is one file on the disk.
  for (const std::string& name : names) must(queue.submit({new_uid(), name, roots, 0, kind}));

  FirstPass pass;
  std::vector<preview::InitialOutcome> outcomes;
  // The clock runs inside the memory measurement, which keeps the reads and writes of /proc out of
  // the time.
  pass.peak_megabytes = peak_megabytes_of([&] {
    pass.milliseconds = milliseconds([&] { outcomes = queue.drain(store, backlog, 4, {}); });
  });
  for (const preview::InitialOutcome& outcome : outcomes) {
    // Sums to the mean: a photo of which 5,000,000 bytes were read adds 5 / 200 = 0.025 MB, and
    // 200 such photos give 5 MB.
    pass.megabytes_read_each += must(outcome.result).source_bytes_read / 1e6 / photo_count;
  }
  return pass;
}

void first_previews(const TempDir& temp, const std::vector<std::string>& jpegs) {
  const auto raws = add_photos(
      temp, "dng",
      raw_file(RawFormat::dng, {.size = photo_size, .preview = photo_size, .grain = grain}));
  const FirstPass jpeg = first_pass(temp, jpegs, preview::OriginalKind::other);
  const FirstPass raw = first_pass(temp, raws, preview::OriginalKind::raw);
  // Both peers write here, and `served_pictures` doesn't make the folder itself, so this function
  // has to run before it.
  temp.dir("vips");
  const double vips = milliseconds([&] {
    // 200 names at 50 a process make four processes side by side, each held to one libvips thread.
    // The pattern leaves out the RAW files in the same folder.
    run_peer(temp / "photos",
             "ls *.jpg | VIPS_CONCURRENCY=1 xargs -P 4 -n 50 "
             "vipsthumbnail -s 2048 -o \"$PWD/../vips/%s.jpg[Q=85]\"");
  });

  const double jpeg_megabytes = std::filesystem::file_size(temp / "model.jpg") / 1e6;
  report_against(fmt::format("First previews of 200 JPEGs of 24 MP and {:.1f} MB", jpeg_megabytes),
                 jpeg.milliseconds, "vipsthumbnail", vips, 0.6);
  report_within("Memory meanwhile", jpeg.peak_megabytes, 600, "MB");
  report_against("The same from the JPEGs inside 200 RAW files", raw.milliseconds, "vipsthumbnail",
                 vips, 0.6);
  // The JPEG inside has the size and grain of the model, so with a model of 5 MB the limit is 6
  // MB: reading much beyond the embedded preview would exceed it.
  report_within("Read of each RAW file of 53 MB", raw.megabytes_read_each, jpeg_megabytes + 1,
                "MB");
}

// Throws on any other status, so an error answer is never timed as a picture.
void fetch(Driver& app, const std::string& path) {
  if (app.fetch("vrn://localhost" + path)["status"] != 200) {
    throw std::runtime_error("not served: " + path);
  }
}

// Through the whole application, as the page asks.
void served_pictures(const TempDir& temp, const std::vector<std::string>& jpegs) {
  std::vector<Added> photos;
  {
    // The block ends this connection before the application opens the same library.
    catalog::CatalogConnection db = create_library(temp / "library");
    const CatalogRows rows(db, temp / "photos");
    for (const std::string& name : jpegs) photos.push_back(rows.add_photo({.path = name}));
  }
  Driver app(temp.path());
  open_in(app, temp / "library");

  constexpr int runs = 7;
  const auto ours = samples(runs, [&](int run) {
    fetch(app, fmt::format("/dzi/{}.dzi", photos[run].id));
    // Level 13 is the full size in Deep Zoom numbering, as 6000 lies between 2^12 = 4096 and 2^13
    // = 8192; 0/0 is its top left tile. Each run takes another photo, so none finds the tiles of
    // an earlier run.
    fetch(app, fmt::format("/tile/{}/13/0/0", photos[run].id));
  });
  const auto vips = samples(runs, [&](int run) {
    run_peer(temp.path(), fmt::format("vips dzsave model.jpg vips/{} --tile-size 512 --overlap 0 "
                                      "--suffix '.jpg[Q=85]'",
                                      run));
  });
  report_against("First deep-zoom tile of such a JPEG", percentile(ours, 50), "vips dzsave",
                 percentile(vips, 50), 1.5);

  const auto thumb = [&](int i) {
    fetch(app, fmt::format("/preview/{}/{}/thumb", photos[i].id, photos[i].uid));
  };
  const preview::PreviewStore store(Driver::data_folder(temp.path()) / "previews");
  // 6000 by 4000 scaled to a width of 256 is 170.7 high, hence 171.
  const Bytes stored = jpeg_file({.size = {256, 171}, .grain = 30});
  for (const Added& photo : photos)
    must(store.write({photo.uid, preview::PreviewKind::thumb}, stored));
  // The order matters: this round asks for every thumb once, and the next round asks for the same
  // ones again to find them in memory.
  report_within("A thumb from the disk, median", percentile(samples(photo_count, thumb), 50), 1);
  report_within("A thumb from memory, median", percentile(samples(photo_count, thumb), 50), 1);
}

}  // namespace
}  // namespace vorlen::bench

int main() {
  using namespace vorlen::bench;
  const TempDir temp;
  const auto jpegs = add_photos(temp, "jpg", jpeg_file({.size = photo_size, .grain = grain}));
  first_previews(temp, jpegs);
  served_pictures(temp, jpegs);
}
