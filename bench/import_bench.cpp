/*
 * Writes one folder of photos and times three passes over it: exiftool, an import into an empty
 * library and an import into a large one. Each import launches its own application on its own
 * catalog, while the folder is shared and outlives both. The exiftool time is the yardstick for
 * the first import, and the first import is the yardstick for the second.
 */
#include <fmt/core.h>

#include <cstdlib>

#include "bench/measure.h"
#include "testing/driven_catalog.h"
#include "testing/driven_imports.h"
#include "testing/large_catalog.h"
#include "testing/photo_files.h"

// Imports in place through the whole application, with previews being made meanwhile.
namespace vorlen {
namespace {

// Counts files, not pairs, so it must be even: 10,000 files are 5,000 pairs.
constexpr int photo_count = 10'000;
constexpr std::int64_t large_library = 500'000;

// RAW+JPEG pairs in folders of a thousand files, each longer than its fingerprint reads.
void write_photos(const testing::TempDir& folder) {
  const testing::Exif exif{.taken = "2024:06:01 10:00:00",
                           .make = "NIKON CORPORATION",
                           .model = "NIKON Z 6",
                           .lens_model = "NIKKOR Z 50mm f/1.8 S",
                           .iso = 400,
                           .exposure = {1, 250},
                           .aperture = {28, 10}};
  const Bytes jpeg = testing::jpeg_file({.size = {640, 424}, .exif = exif, .grain = 24});
  const Bytes raw = raw_file(testing::RawFormat::nef, {.exif = exif});
  for (int i = 0; i < photo_count / 2; ++i) {
    // Five hundred pairs share a folder, so pair 1234 becomes `102NCZ_6/DSC_1234` and the last,
    // 4999, falls in folder 109.
    const std::string stem = fmt::format("{}NCZ_6/DSC_{:04}", 100 + i / 500, i);
    folder.write(stem + ".JPG", jpeg);
    folder.write(stem + ".NEF", raw);
  }
}

void require(bool holds, std::string_view what) {
  if (!holds) throw std::runtime_error(std::string(what));
}

double exiftool_ms(const Path& folder) {
  const std::string command = fmt::format("exiftool -fast2 -q -r '{}' >/dev/null", folder.native());
  return bench::milliseconds(
      [&] { require(std::system(command.c_str()) == 0, "exiftool failed"); });
}

// Waits for the import's first change to the catalog, then asks for the thumb of a RAW file that
// an import job brought in. Any status but 200 ends the benchmark.
void fetch_first_thumb(testing::DrivenCatalog& library) {
  library.app->next_event("catalog-changed");
  const auto [id, uid] = library.one<std::pair<std::int64_t, std::string>>(
      "SELECT id, uid FROM images WHERE import_job_id IS NOT NULL AND file_type = 'raw' LIMIT 1");
  const std::string url = fmt::format("vrn://localhost/preview/{}/{}/thumb", id, uid);
  require(library.app->fetch(url)["status"] == json::Value(200), "no thumb was served");
}

struct Timings {
  double first_thumb_ms = 0;
  double import_ms = 0;
};

Timings import_into_library_of(std::int64_t existing, const Path& folder) {
  testing::DrivenCatalog library;
  if (existing > 0) testing::generate_catalog(library.db, existing);
  library.launch_settled();
  const json::Value token = pick_source(*library.app, folder);
  // Clears the changes announced so far; otherwise `fetch_first_thumb` could wake on one from
  // before the import.
  library.app->take_events("catalog-changed");

  Timings timings;
  json::Value job;
  timings.first_thumb_ms = bench::milliseconds([&] {
    job = start_in_place(*library.app, token);
    fetch_first_thumb(library);
  });
  // The import is already running while the thumb is fetched, so the two spans add up to the
  // whole: 400 ms to the thumb and 2,600 ms after it make 3,000.
  timings.import_ms =
      timings.first_thumb_ms + bench::milliseconds([&] {
        const json::Value imported = await_job(*library.app, job)["counts"]["imported"];
        require(imported == json::Value(std::to_string(photo_count)), "photos were left out");
      });
  return timings;
}

}  // namespace
}  // namespace vorlen

int main() {
  using namespace vorlen;
  const testing::TempDir photos;
  write_photos(photos);
  const double peer_ms = exiftool_ms(photos.path());
  const Timings empty = import_into_library_of(0, photos.path());
  const Timings large = import_into_library_of(large_library, photos.path());

  // The import may take a quarter of exiftool's time at most, so 8,000 ms there allows 2,000 here.
  bench::report_against("import 10,000 in place", empty.import_ms, "exiftool -fast2", peer_ms,
                        0.25);
  bench::report_against("the same into 500,000", large.import_ms, "an empty library",
                        empty.import_ms, 1.5);
  bench::report_within("first thumb of an import", empty.first_thumb_ms, 1000);
}
