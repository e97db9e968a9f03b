// Culling and scrolling in the real window. window.js works the window; this gives it libraries of
// two sizes and judges what it measured. `window_bench start` measures only the launches.
#include <fmt/core.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/json/record.h"
#include "bench/measure.h"
#include "files/replace_file.h"
#include "testing/large_catalog.h"
#include "testing/test_catalog.h"

namespace vorlen::bench {
namespace {

constexpr double two_frames_ms = 2 * 1000.0 / 60;

struct Scrolling {
  std::vector<double> frame_ms;
  double elements = 0;
};
JSON_RECORD(Scrolling, frame_ms, elements);

// Each launch of the application follows one of the bare window, one of the page drawn by its
// script and one of the page alone, so that all four meet the same load.
struct Starts {
  std::vector<double> start_ms;
  std::vector<double> bare_start_ms;
  std::vector<double> script_start_ms;
  std::vector<double> page_start_ms;
};
JSON_RECORD(Starts, start_ms, bare_start_ms, script_start_ms, page_start_ms);

// Culling in one configuration of filter, hidden rejects, moving on and place.
struct CullingWay {
  std::string way;
  double astray = 0;
};
JSON_RECORD(CullingWay, way, astray);

// Deciding one photo after another far down a search of the whole library.
struct SearchCulling {
  std::vector<double> shown_ms;
  double astray = 0;
};
JSON_RECORD(SearchCulling, shown_ms, astray);

struct Figures {
  double decisions_astray = 0;
  std::vector<CullingWay> astray_by_way;
  std::vector<double> key_to_paint_ms;
  SearchCulling search_small;
  SearchCulling search_large;
  Scrolling small;
  Scrolling large;
  Starts start;
  Starts cold_start;  // With the system's caches dropped before each launch; empty without root.
  double idle_percent = 0;
};
JSON_RECORD(Figures, decisions_astray, astray_by_way, key_to_paint_ms, search_small, search_large,
            small, large, start, cold_start, idle_percent);

// What `window_bench start` measures.
struct StartFigures {
  Starts start;
  Starts cold_start;
};
JSON_RECORD(StartFigures, start, cold_start);

void make_library(const Path& folder, std::int64_t photos) {
  catalog::CatalogConnection db = testing::create_library(folder);
  testing::generate_catalog(db, photos);
}

// Answers the figures as JSON text.
std::string measure_window(bool starts_only) {
  const testing::TempDir temp;
  if (!starts_only) make_library(temp / "small", 5'000);
  make_library(temp / "large", 500'000);

  // The paths travel in the environment, so that the shell never has to parse them.
  const Path bin = testing::must(files::canonical("/proc/self/exe")).parent_path();
  setenv("VORLEN_BIN_DIR", bin.c_str(), 1);
  setenv("WORK", temp.path().c_str(), 1);
  setenv("ROWS", starts_only ? "start" : "all", 1);
  const int status = std::system(R"(xvfb-run -a -s "-screen 0 1280x800x24" \
      node "$VORLEN_BIN_DIR/../../bench/window.js" "$WORK/small" "$WORK/large" "$WORK/figures" \
      "$ROWS")");
  if (status != 0) throw std::runtime_error("the window could not be measured");
  return temp.read("figures");
}

// The launches one by one, since on a shared machine their spread says as much as their median;
// and, for what the page's own script costs, the page alone beside the bare window.
void print_launches(std::string_view which, const Starts& start) {
  const auto joined = [](const std::vector<double>& times) {
    std::string text;
    for (const double ms : times)
      text += (text.empty() ? "" : ", ") + std::to_string(std::lround(ms));
    return text;
  };
  (void)std::fprintf(stderr,
                     "%.*s starts, ms: %s; bare window: %s; page drawn by its script: %s; the page "
                     "alone: %s\n",
                     static_cast<int>(which.size()), which.data(), joined(start.start_ms).c_str(),
                     joined(start.bare_start_ms).c_str(), joined(start.script_start_ms).c_str(),
                     joined(start.page_start_ms).c_str());
  if (start.page_start_ms.empty()) return;
  const double bare = percentile(start.bare_start_ms, 50);
  const double page = percentile(start.page_start_ms, 50);
  (void)std::fprintf(stderr,
                     "%.*s, the page alone to its first screen: %ld ms, %.2f × the bare window\n",
                     static_cast<int>(which.size()), which.data(), std::lround(page), page / bare);
}

// The start is judged beside the least page drawn by its script, since the application's page is
// one; the bare window, which draws in its first frame, is told beside it without a goal.
void report_start(std::string_view row, const Starts& start) {
  const double ours = percentile(start.start_ms, 50);
  report_against(fmt::format("{}, beside a page drawn by its script", row), ours,
                 "page drawn by its script", percentile(start.script_start_ms, 50), 1.2);
  report_beside(row, ours, "bare window", percentile(start.bare_start_ms, 50));
}

void report_starts(const StartFigures& figures) {
  print_launches("warm", figures.start);
  print_launches("cold", figures.cold_start);
  report_start("Window: start to the first paint of the grid, 500,000", figures.start);
  if (figures.cold_start.start_ms.empty()) {
    (void)std::fprintf(stderr, "the cold start was skipped: only root can drop the caches\n");
  } else {
    report_start("Window: start to the first paint of the grid, 500,000, cold", figures.cold_start);
  }
}

void report(const Figures& figures) {
  for (const CullingWay& way : figures.astray_by_way)
    (void)std::fprintf(stderr, "decisions astray, %s: %.0f\n", way.way.c_str(), way.astray);
  // Summed over every configuration, each of which is printed above.
  report_within("Window: of 200 decisions at 20 a second, lost or on another photo",
                figures.decisions_astray, 0, "");
  report_within("Window: key to the next photo painted, median",
                percentile(figures.key_to_paint_ms, 50), two_frames_ms);
  report_within("Window: key to the next photo painted, 95th percentile",
                percentile(figures.key_to_paint_ms, 95), two_frames_ms);
  report_against(
      "Window: a decision in a search of 500,000 at its 20,000th photo, key to the next "
      "photo shown, median",
      percentile(figures.search_large.shown_ms, 50), "5,000 at its 2,500th",
      percentile(figures.search_small.shown_ms, 50), 2);
  report_within("Window: of 50 decisions there at 10 a second, the cursor elsewhere than next",
                figures.search_small.astray + figures.search_large.astray, 0, "");
  report_against("Window: tiles and headings in a grid of 500,000", figures.large.elements, "5,000",
                 figures.small.elements, 1, "");
  // A tenth is left for noise, since frame times come in whole milliseconds.
  report_against("Window: a frame while scrolling 500,000, median",
                 percentile(figures.large.frame_ms, 50), "5,000",
                 percentile(figures.small.frame_ms, 50), 1.1);
  report_starts({figures.start, figures.cold_start});
  report_within("Window: idle with 5,000 open, share of one core", figures.idle_percent, 1, "%");
}

}  // namespace
}  // namespace vorlen::bench

int main(int argc, char** argv) {
  const bool starts_only = argc > 1 && std::string_view(argv[1]) == "start";
  using namespace vorlen;
  const std::string figures = bench::measure_window(starts_only);
  if (starts_only) {
    bench::report_starts(testing::must(json::read<bench::StartFigures>(figures)));
  } else {
    bench::report(testing::must(json::read<bench::Figures>(figures)));
  }
}
