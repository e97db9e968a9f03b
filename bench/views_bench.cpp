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
  explicit Library(std::int64_t photos,
                   std::int64_t per_shoot = testing::photos_per_generated_shoot)
      : photos_(photos), searched_(std::min<std::int64_t>(photos, 40'000)) {
    testing::generate_catalog(db, photos, temp / "photos", per_shoot);
    // The drive is there, as it is while culling, though its files are not needed here.
    temp.write("photos/.keep", "");
    launch_settled();
  }

  // Each photo once, with a value it does not have, so that every decision writes.
  void decide(int run) {
    const json::Array ids{std::to_string(run * (photos_ / 9 / 500) * 9 + 4)};
    request("catalog_set_cull", Object{{"image_ids", ids}, {"cull", run % 2 ? "maybe" : "pick"}});
  }

  // As the page reads a search again after a decision at its middle: the search is prepared anew,
  // the results before the photo under the cursor are kept, and those from it on are
  // read from a cursor made from the place before it. The first time, all up to it are read. The
  // page reads even less where no decision filters the results. Answers whether the photo under
  // the cursor is still where it was.
  bool read_search_to_middle(int run) {
    const Value descriptor = prepare_search(run);
    const std::size_t middle = searched_ / 2;
    Value after = nullptr;
    if (rows_.size() > middle) {
      const Value& place = rows_[middle - 1];
      after = Object{{"catalog_revision", descriptor["catalog_revision"]},
                     {"generation", descriptor["generation"]},
                     {"index_available", index_available_},
                     {"tier", place["tier"]},
                     {"sort_key", place["sort_key"]},
                     {"filename_key", place["filename_key"]},
                     {"logical_id", place["logical_id"]}};
      rows_.resize(middle);
    }
    while (rows_.size() <= middle + 50) {
      const Value page =
          app->ok("catalog_search_grid_page",
                  Object{{"descriptor", descriptor}, {"after", after}, {"limit", 500}});
      std::ranges::copy(*page["rows"].as_array(), std::back_inserter(rows_));
      after = page["next_cursor"];
      index_available_ = after["index_available"];
    }
    json::Array shown;
    for (std::size_t at = middle - 50; at <= middle + 50; ++at) {
      shown.emplace_back(rows_[at]["logical_id"]);
    }
    app->ok("catalog_search_grid_window", Object{{"ids", shown}});
    const std::string here = *rows_[middle]["logical_id"].as_string();
    const bool stayed = !under_cursor_ || *under_cursor_ == here;
    under_cursor_ = here;
    return stayed;
  }

  // The counts of each decision among its results, which the page shows once they come, and
  // does not wait for beyond the first moments.
  void count_search(int run) {
    const Value descriptor = prepare_search(run);
    for (const int cull : {0, 1, 2, 3}) {
      Object counted = *descriptor.as_object();
      for (json::Member& member : counted) {
        if (member.key == "cull_effective") member.value = cull;
      }
      app->ok("catalog_search_exact_count", Object{{"descriptor", counted}});
    }
  }

  void decide_under_cursor(int run) {
    const json::Array ids{under_cursor_.value_or("1")};
    request("catalog_set_cull", Object{{"image_ids", ids}, {"cull", run % 2 ? "maybe" : "pick"}});
  }

  // The details panel's sum of the first `marked` photos, which the page asks for once.
  void sum_marked(std::int64_t marked) {
    app->ok("catalog_selection_details", Object{{"request", Object{{"ids", ids_to(marked)}}}});
  }

  // A decision on the first `marked` photos, in calls of 1,000 as the page sends it.
  void decide_marked(std::int64_t marked, int run) {
    const json::Array ids = ids_to(marked);
    for (std::size_t at = 0; at < ids.size(); at += 1000) {
      const json::Array part(ids.begin() + at, ids.begin() + std::min(ids.size(), at + 1000));
      request("catalog_set_cull",
              Object{{"image_ids", part}, {"cull", run % 2 ? "reject" : "pick"}});
    }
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
  Value prepare_search(int run) {
    return app->ok("catalog_search_prepare", Object{{"request", Object{{"query_text", "img"},
                                                                       {"hide_rejects", false},
                                                                       {"date_from", "2017-07-14"},
                                                                       {"date_to", "2017-08-22"},
                                                                       {"sort", "newest"},
                                                                       {"generation", run + 1}}}});
  }

  static json::Array ids_to(std::int64_t last) {
    json::Array ids;
    for (std::int64_t id = 1; id <= last; ++id) ids.emplace_back(std::to_string(id));
    return ids;
  }

  std::int64_t photos_;
  std::int64_t searched_;  // The photos of the first forty days, which the search finds.
  std::optional<std::string> under_cursor_;
  std::vector<Value> rows_;  // Of the search, as far as they were read.
  Value index_available_;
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

  int astray = 0;
  small.read_search_to_middle(0);
  large.read_search_to_middle(0);
  compare(
      "A search of 40,000 read again to its middle after a decision",
      [&](Library& library, int run) {
        library.decide_under_cursor(run);
        return milliseconds([&] { astray += library.read_search_to_middle(run + 1) ? 0 : 1; });
      },
      10);
  report_within("Of those decisions, the photo under the cursor moved", astray, 0, "");
  // The page counts a search once when it is first shown, and again after every decision.
  small.count_search(99);
  large.count_search(99);
  compare(
      "Counting each decision among those 40,000 again after a decision, behind the list",
      [&](Library& library, int run) {
        library.decide_under_cursor(run);
        return milliseconds([&] { library.count_search(100 + run); });
      },
      10);

  // A sum and a write of 100,000 against those of the small library's 5,000: at most twice as long
  // for each photo marked.
  const auto compare_marked = [&](std::string_view what,
                                  const std::function<void(Library&, std::int64_t, int)>& work,
                                  int runs) {
    Times times;
    for (int run = 0; run < runs; ++run) {
      times.small.push_back(milliseconds([&] { work(small, small_size, run); }));
      times.large.push_back(milliseconds([&] { work(large, 100'000, run); }));
    }
    report_against(fmt::format("{}, 100,000 of 500,000 marked", what), percentile(times.large, 50),
                   "5,000 of 5,000", percentile(times.small, 50), 2 * 100'000.0 / small_size);
  };
  compare_marked(
      "The details of the marked photos",
      [](Library& library, std::int64_t marked, int) { library.sum_marked(marked); }, 5);
  compare_marked(
      "A decision written on the marked photos",
      [](Library& library, std::int64_t marked, int run) { library.decide_marked(marked, run); },
      3);

  const auto shoots_after_decision = [](Library& library, int run) {
    library.decide(run);
    return milliseconds([&] { library.read_shoots(); });
  };
  compare("The shoot list read again after a decision", shoots_after_decision, 50);

  // A folder imported whole makes one shoot, which a decision touches each time.
  Library one_small(small_size, small_size);
  Library one_large(10 * small_size, 10 * small_size);
  Times times;
  for (int run = 0; run < 50; ++run) {
    times.small.push_back(shoots_after_decision(one_small, run));
    times.large.push_back(shoots_after_decision(one_large, run));
  }
  report_against("The shoot list read again after a decision, one shoot of 50,000",
                 percentile(times.large, 50), "the same with one shoot of 5,000",
                 percentile(times.small, 50), 2);
}

}  // namespace
}  // namespace vorlen::bench

int main() {
  vorlen::bench::run();
}
