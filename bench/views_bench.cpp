// What the views beside the grid cost after a decision in a library of half a million photos,
// against one of five thousand. Every figure is a whole round trip through the application.

#include <fmt/core.h>

#include "bench/measure.h"
#include "testing/driven_catalog.h"
#include "testing/large_catalog.h"

namespace vorlen::bench {
namespace {

using json::Object;
using json::Value;

constexpr std::int64_t small_size = 5'000;
constexpr std::int64_t large_size = 500'000;

class Library : public testing::DrivenCatalog {
 public:
  explicit Library(std::int64_t photos) : photos_(photos) {
    testing::generate_catalog(db, photos, temp / "photos");
    // The drive is there, as it is while culling, though its files are not needed here.
    temp.write("photos/.keep", "");
    launch_settled();
  }

  // Each photo once, with a value it does not have, so that every decision writes.
  void decide(int run) {
    const json::Array ids{std::to_string(run * (photos_ / 9 / 500) * 9 + 4)};
    request("catalog_set_cull", Object{{"image_ids", ids}, {"cull", run % 2 ? "maybe" : "pick"}});
  }

  // As the sidebar reads its shoots again: every page, until there is no next one.
  void read_shoots() {
    Value cursor = nullptr;
    do {
      cursor =
          request("shoots_list_page", Object{{"limit", 500}, {"cursor", cursor}})["next_cursor"];
    } while (!cursor.is_null());
  }

 private:
  std::int64_t photos_;
};

struct Times {
  std::vector<double> small;
  std::vector<double> large;
};

void run() {
  Library small(small_size);
  Library large(large_size);
  // Turn and turn about, so that whatever else the machine does falls on both alike.
  const auto compare = [&](std::string_view what, const std::function<double(Library&, int)>& work,
                           int runs) {
    Times times;
    for (int run = 0; run < runs; ++run) {
      times.small.push_back(work(small, run));
      times.large.push_back(work(large, run));
    }
    report_against(fmt::format("{}, 500,000 photos", what), percentile(times.large, 50),
                   "5,000 photos", percentile(times.small, 50), 2);
  };

  compare(
      "The shoot list read again after a decision",
      [](Library& library, int run) {
        library.decide(run);
        return milliseconds([&] { library.read_shoots(); });
      },
      50);
}

}  // namespace
}  // namespace vorlen::bench

int main() {
  vorlen::bench::run();
}
