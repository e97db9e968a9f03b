// A long session, as a photographer's day of culling and handing off would be: what the native
// process and the page hold at its end, beside what they held once it had settled in.

#include <fmt/core.h>

#include <cstdlib>
#include <stdexcept>

#include "base/json/record.h"
#include "bench/handoff_plan.h"
#include "bench/measure.h"
#include "testing/driven_catalog.h"

namespace vorlen::bench {
namespace {

using json::Object;
using json::Value;

constexpr int photos = 5'000;
constexpr int decisions = 200'000;
constexpr int plans = 50;
// Caches fill and the allocator finds its size over the first few plans; growth is counted from
// the median of the next few, to that of the last few.
constexpr std::ptrdiff_t settling_plans = 5;
constexpr std::ptrdiff_t compared_plans = 5;
constexpr double most_growth_percent = 10;

const std::array<const char*, 3> culls = {"pick", "maybe", "reject"};

class Session : public testing::DrivenCatalog {
 public:
  Session() {
    run("BEGIN");
    for (int n = 0; n < photos; ++n) {
      const std::string name = fmt::format("{:05}.JPG", n);
      temp.write("photos/" + name, Bytes(1024, static_cast<std::uint8_t>(n)));
      add_photo({.path = name, .capture_ts = 1'700'000'000 + n, .cull = 1});
    }
    run("COMMIT");
    launch_settled();
    app->pick(testing::must(temp.dir("out").path()));
    destination_ = request("handoff_pick_package", R"({"source_root_ids": []})")["token"];
    prepare_grid();
  }

  // As the loupe does it: a hundred decisions, which the page sends without waiting for each, then
  // a window of the grid, and now and then an undo.
  void decide_hundred(int first) {
    std::vector<std::uint64_t> sent;
    for (int n = first; n < first + 100; ++n) {
      const json::Array ids{std::to_string(n % photos + 1)};
      const Object request{{"image_ids", ids}, {"cull", culls.at(n % 3)}};
      sent.push_back(
          app->send({{"invoke", "catalog_set_cull"}, {"args", Object{{"request", request}}}}));
    }
    for (const std::uint64_t id : sent) testing::must(app->await(id));
    const Value token = prepare_grid()["token"];
    request("catalog_grid_window",
            Object{{"token", token}, {"offset", first % (photos - 200)}, {"limit", 200}});
    if (first % 1000 == 900) request("catalog_cull_undo", "{}");
  }

  // As the sheet does it: a new plan at every change, which gives up the one before.
  void plan_again() {
    const Value token =
        request("handoff_prepare", library_package_plan(destination_, "all"))["plan_token"];
    if (!token.as_string()) throw std::runtime_error("nothing was planned");
    if (!plan_.is_null()) request("handoff_discard_plan", Object{{"job_uid", plan_}});
    plan_ = token;
  }

  double resident_megabytes() const {
    const std::string status =
        testing::must(files::read_text(fmt::format("/proc/{}/status", app->pid())));
    return std::stod(status.substr(status.find("VmRSS:") + 6)) / 1024;
  }

 private:
  Value destination_;
  Value plan_;
};

struct PageFigures {
  double start_megabytes = 0;
  double end_megabytes = 0;
};
JSON_RECORD(PageFigures, start_megabytes, end_megabytes);

void print_samples(std::string_view what, const std::vector<double>& megabytes) {
  std::string text;
  for (const double figure : megabytes)
    text += fmt::format("{}{:.0f}", text.empty() ? "" : ", ", figure);
  fmt::print(stderr, "{}, MB: {}\n", what, text);
}

void report_growth(std::string_view what, double start, double end) {
  report_within(fmt::format("{}, growth beside its start of {:.0f} MB", what, start),
                (end - start) / start * 100, most_growth_percent, "%");
}

// Each before a plan, when the last plan is as long past; the allocator keeps some of a plan's
// memory for the next, in whichever thread makes it, so single figures vary by up to a plan.
struct Samples {
  std::vector<double> megabytes;

  double start() const {
    return percentile(
        {megabytes.begin() + settling_plans, megabytes.begin() + settling_plans + compared_plans},
        50);
  }
  double end() const { return percentile({megabytes.end() - compared_plans, megabytes.end()}, 50); }
};

void native_process() {
  Session session;
  Samples samples;
  for (int first = 0; first < decisions; first += 100) {
    if (first % (decisions / plans) == 0) {
      samples.megabytes.push_back(session.resident_megabytes());
      session.plan_again();
    }
    session.decide_hundred(first);
  }
  samples.megabytes.push_back(session.resident_megabytes());
  print_samples("native process", samples.megabytes);
  report_growth("Soak: the native process after 200,000 decisions and 50 plans of 5,000 photos",
                samples.start(), samples.end());
}

// The page's own code, in Node, with the native side played by a stand-in that answers at once.
void page() {
  const testing::TempDir temp;
  const Path bin = testing::must(files::canonical("/proc/self/exe")).parent_path();
  setenv("VORLEN_REPO", bin.parent_path().parent_path().c_str(), 1);
  setenv("VORLEN_SOAK_FIGURES", (temp / "figures").c_str(), 1);
  const int status = std::system(
      R"(cd "$VORLEN_REPO" && NODE_OPTIONS=--expose-gc npx vitest run --config bench/page/vitest.config.ts >&2)");
  if (status != 0) throw std::runtime_error("the page could not be measured");
  const PageFigures figures = testing::must(json::read<PageFigures>(temp.read("figures")));
  report_growth("Soak: the page after 200,000 decisions and 50 plans", figures.start_megabytes,
                figures.end_megabytes);
}

}  // namespace
}  // namespace vorlen::bench

int main() {
  vorlen::bench::native_process();
  vorlen::bench::page();
}
