// What culling costs in a library of half a million photos, against one of five thousand. Every
// figure is a whole round trip through the application, as the interface would see it.

#include <fmt/core.h>

#include <cmath>
#include <random>

#include "bench/measure.h"
#include "testing/driven_catalog.h"
#include "testing/large_catalog.h"
#include "testing/loopback_server.h"

namespace vorlen::bench {
namespace {

using json::Object;
using json::Value;

// These are the sizes named in the labels that `run` prints, and their ratio of 100 is the bare
// 100 in its n log n factor, so the three change together.
constexpr std::int64_t small_size = 5'000;
constexpr std::int64_t large_size = 500'000;

class Library : public testing::DrivenCatalog {
 public:
  // The photos are generated before the application launches, so it starts on a library that is
  // already full.
  explicit Library(std::int64_t photos, const testing::Driver::Options& options = {})
      : photos_(photos) {
    testing::generate_catalog(db, photos, temp / "photos");
    launch_settled(options);
  }

  // A change of direction cannot be served from the layout that is held.
  void prepare_everything(int run) {
    // Even runs ask for descending order and odd ones for ascending, so no run repeats the query
    // before it.
    const Object query{{"hide_rejects", false}, {"sort", "capture"}, {"descending", run % 2 == 0}};
    // The token is kept for `read_window`, so this has to run before any window is read.
    token_ = app->ok("catalog_grid_prepare", Object{{"query", query}})["token"];
  }

  // Ids step through the whole library and stay in range for 500 runs. With 5,000 photos the step
  // is 5000 / 9 / 500 * 9 = 9, giving 4, 13 and so on up to 4,495; with 500,000 it is 999, ending
  // at 498,505. Multiplying by 9 last keeps every id at 4 modulo 9.
  void decide(int run) {
    // Each photo once, and none that is a maybe already, so that every decision writes.
    const json::Array ids{std::to_string(run * (photos_ / 9 / 500) * 9 + 4)};
    request("catalog_set_cull", Object{{"image_ids", ids}, {"cull", "maybe"}});
  }

  // The offset stays at least 200 short of the end, so the window is always full.
  void read_window(int) { window(token_, any_below(photos_ - 200)); }

  void read_grid_page(int) { grid_page(nullptr); }

  void read_shoot_page(int run) { grid_page(shoot(run)); }

  void read_file_page(int) {
    app->ok("catalog_filter_by_cull",
            Object{{"cullEffective", "unflagged"}, {"after", any_cursor()}, {"limit", 200}});
  }

  // Both the preparation and the first window are timed. The token is not stored, so the grid that
  // `read_window` uses stays the one from `prepare_everything`.
  void open_shoot(int run) { window(prepare_grid(shoot(run))["token"], 0); }

  void start_pass(int run) { request("cull_pass_start", Object{{"shoot_id", shoot(run)}}); }

  void regroup_bursts(int run) {
    app->ok("catalog_burst_rebuild", Object{{"shootUid", shoot(run)}});
  }

  // The undo is part of the timed work, and it lets the next run remove the same hundred photos
  // again.
  void remove_and_undo(int) {
    json::Array ids;
    for (int id = 1; id <= 100; ++id) ids.emplace_back(std::to_string(id));
    request("catalog_grid_remove", Object{{"image_ids", ids}});
    request("catalog_cull_undo", "{}");
  }

  double peak_megabytes() {
    // The kernel gives the peak resident size in kB after a six-character label, so 204800 becomes
    // 200. The mark never falls while the process lives, so it must be read before other work can
    // raise it.
    const std::string status =
        testing::must(files::read_text(fmt::format("/proc/{}/status", app->pid())));
    return std::stod(status.substr(status.find("VmHWM:") + 6)) / 1024;
  }

 private:
  std::int64_t any_below(std::int64_t bound) {
    return static_cast<std::int64_t>(random_() % bound);
  }

  // Strides through the shoots instead of taking neighbours. At the thousand photos a shoot that
  // the labels in `run` give, the small library has five, visited as 0, 2, 4, 1, 3 and then again,
  // while a hundred runs over the 500 of the large one never repeat.
  std::string shoot(int run) const {
    return testing::generated_shoot_uid(run * 97 % (photos_ / testing::photos_per_generated_shoot));
  }

  // Far enough from the oldest photo for a full page to follow.
  Object any_cursor() {
    const std::int64_t id = 1000 + any_below(photos_ - 1000);
    // This lookup falls inside the timed page read. The unary plus keeps SQLite from choosing an
    // index on `capture_ts`, so it can walk down from the drawn id and stop at the first photo
    // with a positive time.
    const auto captured = one<std::string>(
        "SELECT CAST(capture_ts AS TEXT) FROM images WHERE id <= ?1 AND +capture_ts > 0 ORDER BY "
        "id DESC",
        id);
    return {{"capture_ts", captured}, {"id", std::to_string(id)}};
  }

  void window(const Value& token, std::int64_t offset) {
    request("catalog_grid_window", Object{{"token", token}, {"offset", offset}, {"limit", 200}});
  }

  // Without a shoot the page starts at a random cursor; with one it starts at the shoot's
  // beginning.
  void grid_page(const Value& shoot_uid) {
    request("catalog_grid_page", Object{{"limit", 200},
                                        {"after", shoot_uid.is_null() ? any_cursor() : Value()},
                                        {"shoot_uid", shoot_uid},
                                        {"include_missing", true}});
  }

  std::int64_t photos_;
  Value token_;
  // The fixed seed gives both libraries, and every execution of the benchmark, the same sequence
  // of draws.
  std::mt19937_64 random_{1};
};

struct Times {
  std::vector<double> small;
  std::vector<double> large;
};

// As the page does it, each decision is followed by its timing, and now and then by an event.
void cost_of_reporting() {
  // Declared before `reporting`, which is given its address, so that it is destroyed after it.
  const testing::LoopbackServer collector;
  Library silent(small_size);
  Library reporting(small_size, {.settings = testing::collector_settings(), .server = &collector});
  reporting.app->ok("telemetry_set_consent",
                    R"({"consent": {"analytics": true, "error_reports": true, "timings": true}})");
  const Value epoch = reporting.app->ok("telemetry_span_epoch");
  const Value span = testing::parse_json(
      R"({"task_kind": "cull_decision", "outcome": "completed", "count_bucket": "one", "duration_ms": 1})");
  std::vector<double> off;
  std::vector<double> on;
  for (int run = 0; run < 500; ++run) {
    off.push_back(milliseconds([&] { silent.decide(run); }));
    // Only the decision is timed. The span and the event are sent between decisions, so what shows
    // here is how far their handling slows the next one.
    on.push_back(milliseconds([&] { reporting.decide(run); }));
    reporting.app->ok("telemetry_span", Object{{"input", span}, {"epoch", epoch}});
    if (run % 20 == 0)
      reporting.app->ok("telemetry_capture", R"({"input": {"name": "cover_set"}})");
  }
  report_against("One decision with reporting on", percentile(on, 50), "off", percentile(off, 50),
                 1.05);
}

void run() {
  Library small(small_size);
  Library large(large_size);
  // Turn and turn about, so that whatever else the machine does falls on both alike.
  const auto compare = [&](std::string_view what, void (Library::*work)(int), int runs,
                           double factor = 2) {
    Times times;
    for (int run = 0; run < runs; ++run) {
      times.small.push_back(milliseconds([&] { (small.*work)(run); }));
      times.large.push_back(milliseconds([&] { (large.*work)(run); }));
    }
    report_against(fmt::format("{}, 500,000 photos", what), percentile(times.large, 50),
                   "5,000 photos", percentile(times.small, 50), factor);
    // The large library's times go back to the caller, which can take a stricter percentile after
    // the median has been reported.
    return times.large;
  };

  // Sorting grows as n log n: 100 * ln 500,000 / ln 5,000 is about 154.07, so the large library
  // may take 154 times as long as the small one.
  const double n_log_n = 100 * std::log(large_size) / std::log(small_size);
  compare("Preparing the whole grid", &Library::prepare_everything, 5, std::round(n_log_n));
  report_within("Peak memory after preparing it", large.peak_megabytes(), 300, "MB");
  // The inner `compare` runs first and prints its own row. Of 500 times the 99th percentile is the
  // 495th, so the five slowest do not count.
  report_within("One decision, 99th percentile",
                percentile(compare("One decision", &Library::decide, 500), 99), 5);
  report_within("A grid window, 99th percentile",
                percentile(compare("A grid window of 200", &Library::read_window, 500), 99), 5);
  compare("A page of 200 photos", &Library::read_grid_page, 200);
  compare("A page of 200 in a shoot", &Library::read_shoot_page, 100);
  compare("A page of 200 files", &Library::read_file_page, 200);
  compare("Opening a shoot of 1,000", &Library::open_shoot, 100);
  compare("Starting its pass", &Library::start_pass, 100);
  compare("Finding its bursts", &Library::regroup_bursts, 5);
  compare("Removing 100 photos and undoing it", &Library::remove_and_undo, 20);
}

}  // namespace
}  // namespace vorlen::bench

int main() {
  vorlen::bench::cost_of_reporting();
  vorlen::bench::run();
}
