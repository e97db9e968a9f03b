// What finding the partners of one import batch costs, under the catalog's lock, in a root of half
// a million photos whose camera counters repeat in every fifty folders, against one whose names
// are all different.

#include <fmt/core.h>

#include <stdexcept>
#include <tuple>

#include "bench/measure.h"
#include "import/pairing/links.h"
#include "testing/must.h"
#include "testing/test_catalog.h"

namespace vorlen::bench {
namespace {

using testing::must;

constexpr std::int64_t photos = 500'000;
constexpr std::int64_t per_folder = 10'000;
constexpr int batch = 256;

// Each run adds a batch of RAW+JPEG pairs in `raws` and `jpegs` beneath a new folder, looks for
// the partner of each of its JPEGs, and takes the batch back.
double median_batch(std::int64_t names, std::string_view raws, std::string_view jpegs) {
  testing::TestCatalog catalog;
  sqlite::Connection& db = catalog.db;
  const std::int64_t root = catalog.add_root("/photos");
  must(db.execute(R"(
      INSERT INTO images (uid, root_id, rel_path, filename, file_type, origin)
      WITH RECURSIVE n (i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?2 - 1)
      SELECT 'u' || i, ?1, printf('/%04d/IMG_%06d.CR3', i / ?3, i % ?4),
             printf('IMG_%06d.CR3', i % ?4), 'raw', 'native' FROM n)",
                  root, photos, per_folder, names));
  must(
      db.execute("INSERT INTO image_meta (image_id, exif_capture_ts, exif_probed) SELECT id, 100, "
                 "1 FROM images"));
  must(db.execute("ANALYZE"));

  const auto add = [&](std::string_view folder, int number, std::string_view extension) {
    const std::string name = fmt::format("IMG_{:06d}.{}", number, extension);
    must(db.execute(R"(
        INSERT INTO images (uid, root_id, rel_path, filename, file_type, origin)
        VALUES (?2, ?1, ?2, ?3, iif(?4 = 'JPG', 'developed', 'raw'), 'native'))",
                    root, fmt::format("/new/{}/{}", folder, name), name, extension));
    const std::int64_t id = db.last_insert_rowid();
    must(db.execute(
        "INSERT INTO image_meta (image_id, exif_capture_ts, exif_probed) VALUES (?1, 100, 1)", id));
    return id;
  };
  std::vector<double> times;
  for (int run = 0; run < 7; ++run) {
    const sqlite::Transaction taken_back = must(db.begin_immediate());
    std::vector<std::int64_t> jpegs_added;
    for (int number = 0; number < batch; ++number) {
      add(raws, number, "CR3");
      jpegs_added.push_back(add(jpegs, number, "JPG"));
    }
    const double took = milliseconds([&] {
      for (const std::int64_t id : jpegs_added) {
        if (must(import::pairing::find_partner(db, id)).kind !=
            import::pairing::PartnerOutcome::Kind::link) {
          throw std::runtime_error("a pair of the batch was not found");
        }
      }
    });
    times.push_back(took);
  }
  return percentile(times, 50);
}

}  // namespace
}  // namespace vorlen::bench

int main() {
  using namespace vorlen::bench;
  for (const auto& [what, raws, jpegs] : {std::tuple("in one folder", "shoot", "shoot"),
                                          std::tuple("in RAW and JPG", "RAW", "JPG")}) {
    const double repeated = median_batch(per_folder, raws, jpegs);
    const double unique = median_batch(photos, raws, jpegs);
    report_beside(
        fmt::format("Partners of a batch of {} {}, names in 50 folders of 500,000", batch, what),
        repeated, "with unique names", unique);
  }
}
