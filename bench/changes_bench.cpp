// What the sidebar's shoot list costs after a change that is not a decision, in a library of half a
// million photos against one of five thousand, both in 200 shoots under 20 folders. Every figure is
// a whole round trip through the application.

#include <fmt/core.h>

#include "bench/measure.h"
#include "files/digest.h"
#include "testing/driven_catalog.h"
#include "testing/driven_imports.h"
#include "testing/large_catalog.h"
#include "testing/photo_files.h"

namespace vorlen::bench {
namespace {

using json::Object;
using json::Value;

constexpr std::int64_t small_size = 5'000;
constexpr std::int64_t large_size = 500'000;
constexpr std::int64_t shoots = 200;
constexpr std::int64_t folders = 20;
// As many as the page sends in one call, and as a small folder imported in one batch holds.
constexpr std::int64_t photos_a_trash_call = 100;
constexpr int photos_an_import = 100;
constexpr int trash_calls = 20;

class Library : public testing::DrivenCatalog {
 public:
  explicit Library(std::int64_t photos) {
    testing::generate_catalog(db, photos, temp / "photos", photos / shoots);
    // Each shoot in one of the folders, by turns. No files are made but those that work needs.
    for (std::int64_t folder = 0; folder < folders; ++folder) {
      const Path path = temp / "photos" / fmt::format("folder {}", folder);
      temp.write(path / ".keep", "");
      run("INSERT INTO roots (uid, kind, path) VALUES (?1, 'import', ?2)",
          fmt::format("folder-{}", folder), path.native());
      run(R"(UPDATE images SET root_id = last_insert_rowid()
             WHERE id IN (SELECT image_id FROM shoot_images WHERE (shoot_id - 1) % ?1 = ?2))",
          folders, folder);
    }
    run("DELETE FROM roots WHERE uid = 'generated'");
    for (int turn = 0; turn < trash_calls; ++turn) trashed_.push_back(write_originals(turn));
    launch_settled();
  }

  // As the sidebar reads its shoots again: every page, until there is no next one.
  void read_shoots() {
    Value cursor = nullptr;
    do {
      cursor =
          request("shoots_list_page", Object{{"limit", 500}, {"cursor", cursor}})["next_cursor"];
    } while (!cursor.is_null());
  }

  // One call of a move to the Trash, as the page sends it.
  void trash(int turn) {
    const json::Array& ids = trashed_.at(turn);
    const Value outcome = request("catalog_grid_trash", Object{{"image_ids", ids}});
    if (one("SELECT COUNT(*) FROM images WHERE id = ?1", *ids.front().as_string()) != 0) {
      throw std::runtime_error("the trash left its photos in the library: " + json::write(outcome));
    }
  }

  // A small folder imported in place, which makes a shoot of its own.
  void import(int turn) { import_as(turn, testing::one_shoot); }

  // The same into one of the shoots that the library has.
  void import_into_shoot(int turn) {
    import_as(turn + 1000, fmt::format(R"({{"kind": "single", "shoot": {{"kind": "existing",
                                          "shoot_uid": "{}"}}}})",
                                       testing::generated_shoot_uid(turn % shoots)));
  }

  void import_as(int turn, std::string_view grouping) {
    const Path folder = temp / fmt::format("import {}", turn);
    for (int i = 0; i < photos_an_import; ++i) {
      temp.write(folder / fmt::format("DSC_{:04}.JPG", i),
                 testing::jpeg_file({.seed = static_cast<std::uint32_t>(turn * 1000 + i)}));
    }
    const Value ended = testing::import_in_place(*app, folder, grouping);
    if (ended["kind"] != "completed") {
      throw std::runtime_error(fmt::format("the import {}", json::write(ended)));
    }
  }

  void rename(int turn) {
    request("shoots_rename", Object{{"shoot_id", testing::generated_shoot_uid(turn % shoots)},
                                    {"name", fmt::format("Renamed {}", turn)}});
  }

 private:
  // Writes the originals of a trash call's photos of one shoot, which have no partner, as they
  // were imported, and answers their ids.
  json::Array write_originals(int turn) {
    using File = std::pair<std::int64_t, std::string>;
    const auto files = all<File>(R"(
        SELECT i.id, r.path || i.rel_path FROM shoot_images m
        CROSS JOIN images i ON i.id = m.image_id CROSS JOIN roots r ON r.id = i.root_id
        WHERE m.shoot_id = ?1 AND i.pair_image_id IS NULL
          AND NOT EXISTS (SELECT 1 FROM images p WHERE p.pair_image_id = i.id)
        ORDER BY i.id LIMIT ?2)",
                                 1 + turn % shoots, photos_a_trash_call);
    json::Array ids;
    for (const auto& [id, path] : files) {
      const std::string text = fmt::format("original {}\n", id);
      temp.write(Path(path), text);
      run("UPDATE image_meta SET file_size = ?2, quick_fp = ?3 WHERE image_id = ?1", id,
          static_cast<std::int64_t>(text.size()), files::quick_fp_of(text.size(), text));
      ids.emplace_back(std::to_string(id));
    }
    return ids;
  }

  std::vector<json::Array> trashed_;  // The ids of each trash call.
};

void run() {
  Library small(small_size);
  Library large(large_size);
  // Turn and turn about, so that whatever else the machine does falls on both alike.
  const auto compare = [&](std::string_view what, void (Library::*change)(int), int runs) {
    std::vector<double> small_times;
    std::vector<double> large_times;
    for (int turn = 0; turn < runs; ++turn) {
      for (auto [library, times] : {std::pair(&small, &small_times), {&large, &large_times}}) {
        (library->*change)(turn);
        times->push_back(milliseconds([&] { library->read_shoots(); }));
      }
    }
    report_against(fmt::format("The shoot list read again after {}, 500,000 photos", what),
                   percentile(large_times, 50), "5,000 photos", percentile(small_times, 50), 2);
  };
  small.read_shoots();
  large.read_shoots();
  compare("a trash call of 100 photos", &Library::trash, trash_calls);
  compare("an import of 100 photos", &Library::import, 10);
  compare("an import of 100 photos into a shoot", &Library::import_into_shoot, 10);
  compare("a rename", &Library::rename, 20);
}

}  // namespace
}  // namespace vorlen::bench

int main() {
  vorlen::bench::run();
}
