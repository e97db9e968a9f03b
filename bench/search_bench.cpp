// Searching a library of half a million photos, each time on a new reader, as the window does.
#include <thread>

#include "bench/measure.h"
#include "catalog/search/language.h"
#include "catalog/search/pages.h"
#include "catalog/search/revision.h"
#include "catalog/search/suggestions.h"
#include "testing/large_catalog.h"
#include "testing/test_catalog.h"

namespace vorlen::bench {
namespace {

namespace search = catalog::search;
using catalog::CatalogConnection;
using testing::must;

constexpr int photos = 500'000;
constexpr int runs = 5;

// An unset `cull` leaves the search unfiltered by decision.
struct Query {
  std::string text;
  std::optional<std::uint8_t> cull = {};
};

// The first entry must stay first and keep its text: `run` times it as `mix[0]` against a scan for
// the same digits.
const std::vector<Query> mix = {
    {"123456"},       {"img_4000"},  {"img"},       {"\"shoot 42\""},     {"camera:nikon"},
    {"lens:70-200"},  {"sony 50mm"}, {"img nikon"}, {"nikon 70-200 img"}, {"date:2018-01-15"},
    {"date:2018-03"}, {"canon", 1},  {"nothing"}};

// Parsing and the revision are left out of the time; opening the reader is part of it. `cull` is
// set on the descriptor because the typed text doesn't carry it.
std::vector<double> time_first_page(CatalogConnection& db, const Query& typed) {
  search::QueryDescriptor query = must(search::parse(typed.text, must(search::revision(db))));
  query.cull_effective = typed.cull;
  return samples(runs, [&](int) {
    CatalogConnection reader = must(db.open_reader());
    must(search::page(reader, query, std::nullopt, 100));
  });
}

// Takes the typed text as it is and ignores `cull`, so "canon" is timed here without its filter.
std::vector<double> time_suggestions(CatalogConnection& db, const Query& typed) {
  return samples(runs, [&](int) {
    CatalogConnection reader = must(db.open_reader());
    must(search::suggestions(reader, typed.text, 1));
  });
}

// The longest that a decision takes while the index is built from nothing.
double slowest_decision_during_build(testing::TestCatalog& library) {
  must(search::schedule_trigram_rebuild(library.db));
  double slowest = 0;
  // The build is taken to be over once nobody else holds the lease. Each round writes to the next
  // photo; if the build is over at the first check, the result is 0.
  for (int id = 1; library.db.lease().use_count() > 1; ++id) {
    // Setting the column to itself is still a write, so it has to wait its turn behind the build's
    // transactions, yet it leaves the decisions as they were.
    const auto decide = [&] { library.run("UPDATE images SET cull = cull WHERE id = ?1", id); };
    slowest = std::max(slowest, milliseconds(decide));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return slowest;
}

// The build has to end before the searches are timed, and its longest transaction can be read only
// after it.
void run() {
  testing::TestCatalog library;
  library.run("UPDATE search_index_state SET available = 0");
  testing::generate_catalog(library.db, photos);
  const double slowest = slowest_decision_during_build(library);
  report_within("search: longest transaction of a rebuild",
                search::longest_build_transaction().count(), 50);
  report_within("search: slowest decision during that rebuild", slowest, 50);

  // Suggestions are pooled, 13 queries of 5 runs giving 65 times for one figure, while first pages
  // are reported query by query.
  std::vector<double> suggested;
  for (const Query& query : mix) {
    report_within("search: first page of " + query.text,
                  percentile(time_first_page(library.db, query), 95), 50);
    std::ranges::copy(time_suggestions(library.db, query), std::back_inserter(suggested));
  }
  report_within("search: suggestions, p95", percentile(suggested, 95), 50);
  // The leading % rules out seeking in an index, so SQLite has to test every filename.
  const auto scans = samples(
      runs, [&](int) { library.all("SELECT id FROM images WHERE filename LIKE '%123456%'"); });
  report_against("search: a selective name", percentile(time_first_page(library.db, mix[0]), 50),
                 "LIKE scan", percentile(scans, 50), 0.1);
}

}  // namespace
}  // namespace vorlen::bench

int main() {
  vorlen::bench::run();
}
