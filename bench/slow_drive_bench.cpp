// What a decision waits for while other work waits on a slow drive, and what undoing a large
// removal costs beside the removal. Every figure is a round trip through the application, as the
// interface would see it.

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "bench/measure.h"
#include "testing/driven_catalog.h"
#include "testing/large_catalog.h"

namespace vorlen::bench {
namespace {

using json::Object;
using json::Value;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t photos = 5'000;
// A network share, or a disk waking up: each call on the photos' drive waits this long.
constexpr double call_delay_ms = 0.2;
constexpr auto culling_time = std::chrono::seconds(3);

json::Array ids_from(std::int64_t first, std::int64_t last) {
  json::Array ids;
  for (std::int64_t id = first; id <= last; ++id) ids.emplace_back(std::to_string(id));
  return ids;
}

class Library : public testing::DrivenCatalog {
 public:
  // With `originals`, every file of the catalog is there, as small as a file can be, with nothing
  // recorded to judge it by.
  explicit Library(std::int64_t count, bool originals = false) : count_(count) {
    testing::generate_catalog(db, count, temp / "photos");
    (void)temp.dir("photos");
    if (originals) {
      run("UPDATE images SET rel_path = ltrim(rel_path, '/'), path_key = ltrim(path_key, '/')");
      run("UPDATE image_meta SET file_size = NULL, quick_fp = ''");
      for (const std::string& rel_path : all<std::string>("SELECT rel_path FROM images")) {
        temp.write(temp / "photos" / rel_path, "jpeg");
      }
    }
    launch_settled();
  }

  Value drive(Object request) { return testing::must(app->await(app->send(std::move(request)))); }

  // The slowest of the decisions made for a few seconds. Each round gives every photo the other
  // decision, so that every decision writes.
  double slowest_decision() {
    double slowest = 0;
    const Clock::time_point end = Clock::now() + culling_time;
    for (int run = 0; Clock::now() < end; ++run) {
      const json::Array photo{std::to_string(run % count_ + 1)};
      const Object decision{{"image_ids", photo}, {"cull", (run + rounds_) % 2 ? "pick" : "maybe"}};
      slowest = std::max(slowest, milliseconds([&] { request("catalog_set_cull", decision); }));
    }
    ++rounds_;
    return slowest;
  }

  // The same while `command` works on a slow drive.
  double slowest_decision_during(const Path& slow, std::string_view command, Value args) {
    drive({{"slow_drive", Object{{"path", slow.native()}, {"delay_ms", call_delay_ms}}}});
    const std::uint64_t work = app->send({{"invoke", command}, {"args", std::move(args)}});
    drive({{"slow_drive_reached", true}});
    const double slowest = slowest_decision();
    drive({{"slow_drive", nullptr}});
    (void)app->await(work);
    return slowest;
  }

  // As the page sends it: a thousand photos a call, each call continuing the first.
  void remove_all() {
    Value continues;
    for (std::int64_t first = 1; first <= count_; first += 1000) {
      const Value removed =
          request("catalog_grid_remove",
                  Object{{"image_ids", ids_from(first, std::min(count_, first + 999))},
                         {"continues", continues}});
      if (continues.is_null()) continues = removed["operation_id"];
    }
  }

  void undo() { request("catalog_cull_undo", Object{{"shoot_uid", nullptr}}); }

  // Sends `command` over photos 1 to `last` as the page does: `per_call` photos a call, each call
  // a turn of the page's decision queue, and a removal's calls continuing the first. A decision
  // made while a call is under way is written right after it; the slowest is one made just as a
  // call began, which waits for that call and then for its own write. Such decisions are made
  // here on the photos after `last`, all through the removal or the trash.
  double slowest_decision_between_calls(std::string_view command, std::int64_t last,
                                        std::int64_t per_call) {
    const bool removing = command == "catalog_grid_remove";
    Value continues;
    std::vector<double> waits;
    for (std::int64_t first = 1, round = 0; first <= last; first += per_call, ++round) {
      const Clock::time_point made = Clock::now();
      const json::Array ids = ids_from(first, std::min(last, first + per_call - 1));
      const Value answer =
          request(command, removing ? Object{{"image_ids", ids}, {"continues", continues}}
                                    : Object{{"image_ids", ids}});
      if (removing && continues.is_null()) continues = answer["operation_id"];
      const json::Array photo{std::to_string(last + 1 + round % (count_ - last))};
      request(
          "catalog_set_cull",
          Object{{"image_ids", photo}, {"cull", (round / (count_ - last)) % 2 ? "pick" : "maybe"}});
      waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - made).count());
    }
    if (one("SELECT COUNT(*) FROM images WHERE id <= ?1", last) != 0) {
      throw std::runtime_error(fmt::format("{} left photos in the library", command));
    }
    // One spike decides the row; the spread tells a loaded machine from a slow call.
    (void)std::fprintf(stderr, "decisions between %zu calls of %s: median %.0f ms, 95th %.0f ms\n",
                       waits.size(), std::string(command).c_str(), percentile(waits, 50),
                       percentile(waits, 95));
    return std::ranges::max(waits);
  }

 private:
  std::int64_t count_;
  int rounds_ = 0;
};

void decisions_beside_slow_work() {
  Library library(photos);
  const Path slow = library.temp / "photos";

  (void)library.temp.dir("out");
  library.app->pick(library.temp / "out");
  const Value token =
      library.request("handoff_pick_package", R"({"source_root_ids": []})")["token"];
  const Object plan = testing::library_package_plan(token, "all");
  // Their peer: the same decisions with nothing else under way.
  report_within("Slowest decision with nothing else under way", library.slowest_decision(), 100);
  report_within("Slowest decision while a hand-off of 5,000 is planned from a slow drive",
                library.slowest_decision_during(slow, "handoff_prepare", Object{{"request", plan}}),
                100);

  library.app->pick(slow);
  report_within(
      "Slowest decision while a folder of 5,000 on it is relinked",
      library.slowest_decision_during(slow, "catalog_locate_folder", Object{{"rootId", "1"}}), 100);

  report_within("Slowest decision while a trash of 5,000 on it is previewed",
                library.slowest_decision_during(
                    slow, "catalog_grid_trash_preview",
                    Object{{"request", Object{{"image_ids", ids_from(1, photos)}}}}),
                100);

  const Path card = library.temp / "card";
  for (int i = 0; i < 20; ++i) library.temp.write(card / fmt::format("DSC_{}.JPG", i), "jpeg");
  library.app->pick(card);
  const Value source = library.app->ok("import_pick_source")["token"];
  const Object start{
      {"token", source},
      {"grouping",
       testing::parse_json(R"({"kind": "single", "shoot": {"kind": "new", "name": "Card"}})")},
      {"mode", "in_place"}};
  report_within(
      "Slowest decision while an import starts from it",
      library.slowest_decision_during(card, "import_start_source", Object{{"request", start}}),
      100);
}

// As many photos a call as the page sends.
constexpr std::int64_t photos_a_removal_call = 100;
constexpr std::int64_t photos_a_trash_call = 5;
// Besides those removed or trashed, to be decided on meanwhile.
constexpr std::int64_t spare_photos = 100;

void decisions_during_removal() {
  Library library(photos + spare_photos);
  report_within("Slowest decision with nothing else under way, beside a removal",
                library.slowest_decision(), 100);
  report_within(
      "Slowest decision during a removal of 5,000 photos",
      library.slowest_decision_between_calls("catalog_grid_remove", photos, photos_a_removal_call),
      100);
}

void decisions_during_trash() {
  Library library(photos + spare_photos, true);
  report_within("Slowest decision with nothing else under way, beside a trash",
                library.slowest_decision(), 100);
  library.drive({{"slow_drive", Object{{"path", (library.temp / "photos").native()},
                                       {"delay_ms", call_delay_ms}}}});
  report_within(
      "Slowest decision during a trash of 5,000 photos from a slow drive",
      library.slowest_decision_between_calls("catalog_grid_trash", photos, photos_a_trash_call),
      100);
  library.drive({{"slow_drive", nullptr}});
}

void undo_beside_removal(std::int64_t count, std::string_view size) {
  Library library(count);
  const double removal = milliseconds([&] { library.remove_all(); });
  const double undo = milliseconds([&] { library.undo(); });
  report_against(fmt::format("Undoing a removal of {} photos", size), undo, "the removal", removal,
                 1);
}

}  // namespace
}  // namespace vorlen::bench

int main() {
  vorlen::bench::decisions_beside_slow_work();
  vorlen::bench::decisions_during_removal();
  vorlen::bench::decisions_during_trash();
  vorlen::bench::undo_beside_removal(5'000, "5,000");
  vorlen::bench::undo_beside_removal(60'000, "60,000");
}
