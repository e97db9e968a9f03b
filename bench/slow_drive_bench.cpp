// What a decision waits for while other work waits on a slow drive, and what undoing a large
// removal costs beside the removal. Every figure is a round trip through the application, as the
// interface would see it.

#include <fmt/core.h>

#include <algorithm>
#include <functional>

#include "bench/measure.h"
#include "testing/driven_catalog.h"
#include "testing/driven_imports.h"
#include "testing/large_catalog.h"
#include "testing/photo_files.h"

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
  explicit Library(std::int64_t count) : count_(count) {
    testing::generate_catalog(db, count, temp / "photos");
    testing::write_generated_originals(db, temp / "photos");
    launch_settled();
  }

  Value drive(Object request) { return testing::must(app->await(app->send(std::move(request)))); }

  // The slowest of the decisions made for a few seconds, and on until `work` has been answered.
  // Each round gives every photo the other decision, so that every decision writes.
  double slowest_decision(const std::function<bool()>& work_is_done = nullptr) {
    double slowest = 0;
    const Clock::time_point end = Clock::now() + culling_time;
    for (int run = 0; Clock::now() < end || (work_is_done && !work_is_done()); ++run) {
      const json::Array photo{std::to_string(run % count_ + 1)};
      const Object decision{{"image_ids", photo}, {"cull", (run + rounds_) % 2 ? "pick" : "maybe"}};
      slowest = std::max(slowest, milliseconds([&] { request("catalog_set_cull", decision); }));
    }
    ++rounds_;
    return slowest;
  }

  // The same while `command` works on a slow drive, from its start to its answer, once for each of
  // `calls`, one after the other, as the page would send them.
  double slowest_decision_during(const Path& slow, std::string_view command,
                                 std::vector<Value> calls) {
    drive({{"slow_drive", Object{{"path", slow.native()}, {"delay_ms", call_delay_ms}}}});
    std::size_t next = 0;
    std::uint64_t work = 0;
    const auto send_next = [&] {
      work = app->send({{"invoke", command}, {"args", std::move(calls[next++])}});
    };
    send_next();
    drive({{"slow_drive_reached", true}});
    const double slowest = slowest_decision([&] {
      if (!app->has_answered(work)) return false;
      testing::must(app->await(work));
      if (next == calls.size()) return true;
      send_next();
      return false;
    });
    drive({{"slow_drive", nullptr}});
    return slowest;
  }
  double slowest_decision_during(const Path& slow, std::string_view command, Value args) {
    std::vector<Value> calls;
    calls.push_back(std::move(args));
    return slowest_decision_during(slow, command, std::move(calls));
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

 private:
  std::int64_t count_;
  int rounds_ = 0;
};

// While an import of 500 photos runs, in place and as a copy: the job commits its photos in
// batches under the writer, and makes their previews.
void decisions_beside_imports(Library& library) {
  const auto import_while_deciding = [&](const Path& folder, std::string_view mode) {
    for (int i = 0; i < 500; ++i) {
      library.temp.write(folder / fmt::format("DSC_{:04}.JPG", i),
                         testing::jpeg_file({.seed = static_cast<std::uint32_t>(i)}));
    }
    const Object start{{"token", testing::pick_source(*library.app, folder)},
                       {"grouping", testing::parse_json(testing::one_shoot)},
                       {"mode", mode}};
    const Value job = library.request("import_start_source", start)["job_id"];
    Value ended;
    const double slowest = library.slowest_decision([&] {
      for (const Value& progress : library.app->take_events("job-progress")) {
        const Value& phase = progress["phase"]["kind"];
        for (const char* end : {"completed", "cancelled", "failed", "paused", "interrupted"}) {
          if (progress["job_id"] == job && phase == end) ended = phase;
        }
      }
      return !ended.is_null();
    });
    if (ended != "completed")
      throw std::runtime_error(fmt::format("the import {}", json::write(ended)));
    return slowest;
  };
  report_within("Slowest decision while 500 photos are imported in place",
                import_while_deciding(library.temp / "shoot", "in_place"), 100);
  (void)library.temp.dir("copies");
  library.app->pick(library.temp / "copies");
  (void)library.app->ok("settings_choose_new_shoots_location", R"({"sources": []})");
  report_within("Slowest decision while 500 photos are imported as a copy",
                import_while_deciding(library.temp / "card 2", "copy"), 100);
}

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

  std::vector<Value> previews;
  for (std::int64_t first = 1; first <= photos; first += 1000) {
    previews.emplace_back(Object{{"request", Object{{"image_ids", ids_from(first, first + 999)}}}});
  }
  report_within(
      "Slowest decision while a trash of 5,000 on it is previewed",
      library.slowest_decision_during(slow, "catalog_grid_trash_preview", std::move(previews)),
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
  decisions_beside_imports(library);
}

// Starting a hand-off of 5,000 photos while other photos are worked on: under the writer the start
// compares the plan with the catalog once more and enters the plan in the ledger. Turning a photo
// is the work, since a decision would change what the plan was made of, and the start would
// rightly refuse it.
void edits_beside_handoff_start() {
  constexpr std::int64_t planned = 5'000;
  constexpr std::int64_t others = 1'000;
  Library library(planned + others);
  (void)library.temp.dir("out");
  library.app->pick(library.temp / "out");
  const Value token =
      library.request("handoff_pick_package", R"({"source_root_ids": []})")["token"];
  Object plan = testing::library_package_plan(token, "all");
  for (json::Member& field : plan) {
    if (field.key == "scope")
      field.value = Object{{"kind", "explicit"}, {"ids", ids_from(1, planned)}};
  }
  const Value prepared = library.request("handoff_prepare", plan);
  json::Array tokens;
  for (const Value& folder : *prepared["destinations"].as_array())
    tokens.push_back(folder["token"]);
  library.request("handoff_confirm_destinations",
                  Object{{"tokens", tokens}, {"consented_tokens", tokens}});

  int turns = 0;
  const auto slowest_turn = [&](const std::function<bool()>& work_is_done) {
    double slowest = 0;
    const Clock::time_point end = Clock::now() + culling_time;
    while (Clock::now() < end || (work_is_done && !work_is_done())) {
      const json::Array photo{std::to_string(planned + 1 + turns++ % others)};
      slowest = std::max(slowest, milliseconds([&] {
                           library.request("catalog_grid_rotate",
                                           Object{{"image_ids", photo}, {"direction", "left"}});
                         }));
    }
    return slowest;
  };
  report_within("Slowest turn of a photo with nothing else under way", slowest_turn(nullptr), 100);
  const std::uint64_t start = library.app->send(
      {{"invoke", "handoff_start"},
       {"args", Object{{"request", Object{{"job_uid", prepared["plan_token"]}}}}}});
  report_within("Slowest turn of another photo while a hand-off of 5,000 starts",
                slowest_turn([&] { return library.app->has_answered(start); }), 100);
  (void)testing::must(library.app->await(start));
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
  vorlen::bench::edits_beside_handoff_start();
  vorlen::bench::undo_beside_removal(5'000, "5,000");
  vorlen::bench::undo_beside_removal(60'000, "60,000");
}
