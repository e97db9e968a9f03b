// What a decision waits for while other work waits on a slow drive, and what undoing a large
// removal costs beside the removal. Every figure is a round trip through the application, as the
// interface would see it.

#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>

#include "base/scope_exit.h"
#include "bench/measure.h"
#include "files/paths.h"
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

class Library : public testing::DrivenCatalog {
 public:
  // `shape` may change the rows before the application opens them.
  explicit Library(std::int64_t count,
                   const std::function<void(sqlite::Connection&)>& shape = nullptr)
      : count_(count) {
    testing::generate_catalog(db, count, temp / "photos");
    testing::write_generated_originals(db, temp / "photos");
    if (shape) shape(db);
    launch_settled();
  }

  Value drive(Object request) { return testing::must(app->await(app->send(std::move(request)))); }

  // The slowest of the decisions made for a few seconds, and on until `work` has been answered.
  // Each round gives every photo the other decision, so that every decision writes.
  double slowest_decision(const std::function<bool()>& work_is_done = nullptr) {
    double slowest = 0;
    const Clock::time_point end = Clock::now() + culling_time;
    for (int run = 0; Clock::now() < end || (work_is_done && !work_is_done()); ++run) {
      slowest = std::max(slowest, decide(run));
    }
    ++rounds_;
    return slowest;
  }

  // The same for `count` decisions, enough for the catalog's log to be folded back several times.
  double slowest_of(int count) {
    double slowest = 0;
    for (int run = 0; run < count; ++run) slowest = std::max(slowest, decide(run));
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

  // As the page sends it: `per_call` photos a call, each call continuing the first.
  void remove_all(std::int64_t per_call) {
    Value continues;
    for (std::int64_t first = 1; first <= count_; first += per_call) {
      const Value removed =
          request("catalog_grid_remove",
                  Object{{"image_ids", ids_from(first, std::min(count_, first + per_call - 1))},
                         {"continues", continues}});
      if (continues.is_null()) continues = removed["operation_id"];
    }
  }

  void undo() { request("catalog_cull_undo", Object{{"shoot_uid", nullptr}}); }

  // Removes photos 1 to `last` as the page does: `per_call` photos a call, each call a turn of the
  // page's decision queue, continuing the first. A decision made while a call is under way is
  // written right after it; the slowest is one made just as a call began, which waits for that
  // call and then for its own write. Such decisions are made here on the photos after `last`.
  double slowest_decision_between_removals(std::int64_t last, std::int64_t per_call) {
    Value continues;
    std::vector<double> waits;
    for (std::int64_t first = 1, round = 0; first <= last; first += per_call, ++round) {
      const Clock::time_point made = Clock::now();
      const json::Array ids = ids_from(first, std::min(last, first + per_call - 1));
      const Value answer =
          request("catalog_grid_remove", Object{{"image_ids", ids}, {"continues", continues}});
      if (continues.is_null()) continues = answer["operation_id"];
      const json::Array photo{std::to_string(last + 1 + round % (count_ - last))};
      request(
          "catalog_set_cull",
          Object{{"image_ids", photo}, {"cull", (round / (count_ - last)) % 2 ? "pick" : "maybe"}});
      waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - made).count());
    }
    if (one("SELECT COUNT(*) FROM images WHERE id <= ?1", last) != 0) {
      throw std::runtime_error("the removal left photos in the library");
    }
    // One spike decides the row; the spread tells a loaded machine from a slow call.
    (void)std::fprintf(stderr,
                       "decisions between %zu removal calls: median %.0f ms, 95th %.0f ms\n",
                       waits.size(), percentile(waits, 50), percentile(waits, 95));
    return std::ranges::max(waits);
  }

 private:
  double decide(int run) {
    const json::Array photo{std::to_string(run % count_ + 1)};
    const Object decision{{"image_ids", photo}, {"cull", (run + rounds_) % 2 ? "pick" : "maybe"}};
    return milliseconds([&] { request("catalog_set_cull", decision); });
  }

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
  report_within("Slowest of 2,000 decisions in a row", library.slowest_of(2'000), 100);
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

  // Into a folder of the library's root on the slow drive, which the start finds in that root.
  (void)library.temp.dir("photos/shoots");
  library.app->pick(slow / "shoots");
  (void)library.app->ok("settings_choose_new_shoots_location", R"({"sources": []})");
  library.app->pick(card);
  const Object copy{
      {"token", library.app->ok("import_pick_source")["token"]},
      {"grouping",
       testing::parse_json(R"({"kind": "single", "shoot": {"kind": "new", "name": "Copy"}})")},
      {"mode", "copy"}};
  report_within(
      "Slowest decision while a copy starts into a folder of the library on it",
      library.slowest_decision_during(slow, "import_start_source", Object{{"request", copy}}), 100);
  decisions_beside_imports(library);
}

// Decisions about the photos `first` to `last` for a few seconds, the slowest. Each gives its photo
// the other decision than the one before, so that each writes; `decided` counts them all.
double slowest_decision_about(Library& library, std::int64_t first, std::int64_t last,
                              std::int64_t& decided) {
  const std::int64_t count = last - first + 1;
  double slowest = 0;
  for (const Clock::time_point end = Clock::now() + culling_time; Clock::now() < end; ++decided) {
    const Object decision{{"image_ids", json::Array{std::to_string(first + decided % count)}},
                          {"cull", decided / count % 2 ? "pick" : "maybe"}};
    slowest =
        std::max(slowest, milliseconds([&] { library.request("catalog_set_cull", decision); }));
  }
  return slowest;
}

// A shoot of 5,000 photos, and a thousand more in another shoot to decide about meanwhile.
void decisions_beside_shoot_removal() {
  constexpr std::int64_t shoot_photos = 5'000;
  Library library(shoot_photos + 1'000, [](sqlite::Connection& db) {
    testing::must(
        db.execute_batch(fmt::format(R"(
        UPDATE shoot_images SET shoot_id = 1 WHERE shoot_id <= {0};
        DELETE FROM shoots WHERE id > 1 AND id <= {0};)",
                                     shoot_photos / testing::photos_per_generated_shoot)));
  });
  const std::int64_t first = shoot_photos + 1;
  const std::int64_t last = shoot_photos + 1'000;
  std::int64_t decided = 0;
  // Untimed, so that neither figure carries what the first writes after opening cost.
  (void)slowest_decision_about(library, first, last, decided);
  report_within("Slowest decision about another shoot with nothing else under way",
                slowest_decision_about(library, first, last, decided), 100);
  const Object shoot{{"shoot_id", testing::generated_shoot_uid(0)}};
  const std::uint64_t removal =
      library.app->send({{"invoke", "shoots_remove"}, {"args", Object{{"request", shoot}}}});
  report_within("Slowest decision while a shoot of 5,000 photos is removed",
                slowest_decision_about(library, first, last, decided), 100);
  testing::must(library.app->await(removal));
}

// A shoot of 60,000 photos is removed, and the user switches to another library meanwhile: the
// status, which the page asks for while a switch is under way, must not wait for the removal.
void status_beside_shoot_removal() {
  constexpr std::int64_t shoot_photos = 60'000;
  Library library(shoot_photos, [](sqlite::Connection& db) {
    testing::must(db.execute_batch(R"(
        UPDATE shoot_images SET shoot_id = 1;
        DELETE FROM shoots WHERE id > 1;)"));
  });
  (void)testing::create_library(library.temp / "other");
  library.app->pick(library.temp / "other");
  (void)library.app->ok("library_choose_folder");
  const auto slowest_status = [&](const std::function<bool()>& work_is_done) {
    double slowest = 0;
    const Clock::time_point end = Clock::now() + culling_time;
    while (Clock::now() < end || (work_is_done && !work_is_done())) {
      slowest = std::max(slowest, milliseconds([&] { (void)library.app->ok("library_status"); }));
    }
    return slowest;
  };
  report_within("Slowest library status with nothing else under way", slowest_status(nullptr), 100);
  const Object shoot{{"shoot_id", testing::generated_shoot_uid(0)}};
  const std::uint64_t removal =
      library.app->send({{"invoke", "shoots_remove"}, {"args", Object{{"request", shoot}}}});
  while (library.one("SELECT COUNT(*) FROM images") == shoot_photos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::uint64_t opened = library.app->send({{"invoke", "library_open"}, {"args", Object{}}});
  report_within("Slowest library status while a shoot of 60,000 is removed and the library left",
                slowest_status([&] {
                  return library.app->has_answered(removal) && library.app->has_answered(opened);
                }),
                100);
  (void)library.app->await(removal);
  testing::must(library.app->await(opened));
}

// As many photos a call as the page sends.
constexpr std::int64_t photos_a_removal_call = 100;
constexpr std::int64_t photos_a_trash_call = 100;
// Besides those removed or trashed, to be decided on meanwhile.
constexpr std::int64_t spare_photos = 100;

void decisions_during_removal() {
  Library library(photos + spare_photos);
  (void)library.slowest_decision();  // Untimed, as beside a trash.
  report_within("Slowest decision with nothing else under way, beside a removal",
                library.slowest_decision(), 100);
  report_within("Slowest decision during a removal of 5,000 photos",
                library.slowest_decision_between_removals(photos, photos_a_removal_call), 100);
}

// As the page sends it: the calls one after the other, and decisions about other photos beside
// them, which do not wait for the calls.
void decisions_during_trash() {
  Library library(photos + spare_photos);
  std::int64_t decided = 0;
  // Untimed, so that neither figure carries what the first writes after opening cost.
  (void)slowest_decision_about(library, photos + 1, photos + spare_photos, decided);
  report_within("Slowest decision with nothing else under way, beside a trash",
                slowest_decision_about(library, photos + 1, photos + spare_photos, decided), 100);
  library.drive({{"slow_drive", Object{{"path", (library.temp / "photos").native()},
                                       {"delay_ms", call_delay_ms}}}});
  std::int64_t next = 1;
  const auto send_next = [&] {
    const json::Array ids = ids_from(next, std::min(photos, next + photos_a_trash_call - 1));
    next += photos_a_trash_call;
    return library.app->send({{"invoke", "catalog_grid_trash"},
                              {"args", Object{{"request", Object{{"image_ids", ids}}}}}});
  };
  std::uint64_t call = send_next();
  std::vector<double> waits;
  for (bool done = false; !done; ++decided) {
    if (library.app->has_answered(call)) {
      testing::must(library.app->await(call));
      done = next > photos;
      if (!done) call = send_next();
    }
    const std::string photo = std::to_string(photos + 1 + decided % spare_photos);
    const Object decision{{"image_ids", json::Array{photo}},
                          {"cull", decided / spare_photos % 2 ? "pick" : "maybe"}};
    waits.push_back(milliseconds([&] { library.request("catalog_set_cull", decision); }));
  }
  library.drive({{"slow_drive", nullptr}});
  if (library.one("SELECT COUNT(*) FROM images WHERE id <= ?1", photos) != 0) {
    throw std::runtime_error("the trash left photos in the library");
  }
  (void)std::fprintf(stderr, "decisions during the trash: %zu, median %.0f ms, 95th %.0f ms\n",
                     waits.size(), percentile(waits, 50), percentile(waits, 95));
  report_within("Slowest decision during a trash of 5,000 photos from a slow drive",
                std::ranges::max(waits), 100);
}

// Starting a hand-off of 5,000 photos while other photos are worked on: under the writer the start
// compares the plan with the catalog once more and enters the plan in the ledger. Turning a photo
// is the work, since a decision would change what the plan was made of, and the start would
// rightly refuse it. Its destination answers slowly, as a network share does, and so does it when
// the job, stopped by a switch of library, is resumed.
void edits_beside_handoff_start() {
  constexpr std::int64_t planned = 5'000;
  constexpr std::int64_t others = 1'000;
  constexpr double destination_delay_ms = 20;
  Library library(planned + others);
  const Path out = library.temp / "out";
  const Value prepared = library.prepare_package(out, ids_from(1, planned));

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
  const Object job{{"job_uid", prepared["plan_token"]}};
  report_within("Slowest turn of a photo with nothing else under way", slowest_turn(nullptr), 100);
  library.drive(
      {{"slow_drive", Object{{"path", out.native()}, {"delay_ms", destination_delay_ms}}}});
  const std::uint64_t start =
      library.app->send({{"invoke", "handoff_start"}, {"args", Object{{"request", job}}}});
  report_within(
      "Slowest turn of another photo while a hand-off of 5,000 starts towards a slow "
      "destination",
      slowest_turn([&] { return library.app->has_answered(start); }), 100);
  (void)testing::must(library.app->await(start));

  // Leaving the library stops the run, which a resume then takes up again.
  (void)testing::create_library(library.temp / "other");
  testing::open_in(*library.app, library.temp / "other");
  testing::open_in(*library.app, library.temp / "library");
  // As the page does before it resumes: the job's folders again, confirmed again.
  const Value restore = library.request("handoff_restore", job);
  json::Array restored;
  for (const Value& folder : *restore["destinations"].as_array())
    restored.push_back(folder["token"]);
  library.request("handoff_confirm_destinations",
                  Object{{"tokens", restored}, {"consented_tokens", restored}});
  const std::uint64_t resume =
      library.app->send({{"invoke", "handoff_resume"}, {"args", Object{{"request", job}}}});
  report_within("Slowest turn of another photo while that hand-off resumes towards it",
                slowest_turn([&] { return library.app->has_answered(resume); }), 100);
  (void)testing::must(library.app->await(resume));
  (void)library.app->ok("handoff_cancel", Object{{"request", job}});
  library.drive({{"slow_drive", nullptr}});
}

void undo_beside_removal(std::int64_t count, std::string_view size) {
  Library library(count);
  const double removal = milliseconds([&] { library.remove_all(photos_a_removal_call); });
  const double undo = milliseconds([&] { library.undo(); });
  report_against(fmt::format("Undoing a removal of {} photos", size), undo, "the removal", removal,
                 1);
}

// A hand-off of picks off a share whose every call takes 300 ms, beside what a photographer would
// do by hand off the same share in the same run: copy the files, then hash what is on the share.
void handoff_off_a_slow_share() {
  constexpr int picks = 20;
  constexpr int share_delay_ms = 300;
  constexpr std::size_t photo_bytes = std::size_t{2} << 20;
  const std::string what = fmt::format("Hand off {} picks off a share whose every call takes {} ms",
                                       picks, share_delay_ms);
  if (geteuid() != 0) {
    std::printf("| %s | skipped: it takes root | | |\n", what.c_str());
    return;
  }
  testing::DrivenCatalog library;
  const Path files = library.temp / "files";
  for (int i = 0; i < picks; ++i) {
    Bytes photo = testing::jpeg_file({.seed = static_cast<std::uint32_t>(i + 1)});
    photo.resize(photo_bytes, 0);
    const std::string name = fmt::format("DSC_{:04}.JPG", i);
    library.temp.write(files / name, photo);
    library.add_photo({.path = name, .cull = 1});
  }
  const Path share = library.temp / "photos";
  (void)library.temp.dir("photos");
  const Path server =
      testing::must(files::canonical("/proc/self/exe")).parent_path() / "slow_share";
  if (std::system(fmt::format("'{}' '{}' '{}' {}", server.native(), files.native(), share.native(),
                              share_delay_ms)
                      .c_str()) != 0) {
    throw std::runtime_error("the share could not be mounted");
  }
  const ScopeExit unmount(
      [&] { (void)std::system(fmt::format("umount '{}'", share.native()).c_str()); });
  library.launch_settled();

  (void)library.temp.dir("out");
  library.app->pick(library.temp / "out");
  const Value token =
      library.request("handoff_pick_package", R"({"source_root_ids": []})")["token"];
  const double ours = milliseconds([&] {
    const Object job{
        {"job_uid", library.request("handoff_prepare",
                                    testing::library_package_plan(token, "picks"))["plan_token"]}};
    library.request(
        "handoff_confirm_destinations",
        Object{{"tokens", json::Array{token}}, {"consented_tokens", json::Array{token}}});
    library.request("handoff_start", job);
    while (library.request("handoff_status", job)["state"] == "running") {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  if (library.temp.files("out").size() != picks) throw std::runtime_error("the hand-off failed");
  const double theirs = milliseconds([&] {
    const std::string by_hand = fmt::format(
        "mkdir '{0}/by-hand' && cp '{1}'/* '{0}/by-hand' && b3sum --num-threads 1 '{1}'/* > "
        "/dev/null",
        library.temp.path().native(), share.native());
    if (std::system(by_hand.c_str()) != 0) throw std::runtime_error("failed: " + by_hand);
  });
  report_against(what, ours, "cp, then b3sum, off the share", theirs, 1.2);
}

}  // namespace
}  // namespace vorlen::bench

// Arguments pick some parts by name: `slow_drive_bench trash`.
int main(int argc, char** argv) {
  using namespace vorlen::bench;
  const std::vector<std::pair<std::string_view, void (*)()>> parts{
      {"slow", decisions_beside_slow_work},
      {"shoot", decisions_beside_shoot_removal},
      {"removal", decisions_during_removal},
      {"trash", decisions_during_trash},
      {"handoff", edits_beside_handoff_start},
      {"share",
       [] {
         // Caught and thrown again, so that the share is unmounted on the way out.
         try {
           handoff_off_a_slow_share();
         } catch (...) {
           throw;
         }
       }},
      {"status", status_beside_shoot_removal},
      {"undo", [] {
         undo_beside_removal(5'000, "5,000");
         undo_beside_removal(60'000, "60,000");
       }}};
  const std::vector<std::string_view> picked(argv + 1, argv + argc);
  for (const auto& [name, part] : parts) {
    if (picked.empty() || std::ranges::find(picked, name) != picked.end()) part();
  }
}
