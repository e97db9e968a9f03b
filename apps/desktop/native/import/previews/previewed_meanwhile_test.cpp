#include <fmt/core.h>
#include <gmock/gmock.h>

#include <thread>

#include "base/sqlite/connection.h"
#include "testing/driven_catalog.h"
#include "testing/photo_files.h"

// A RAW that the page asks to see while the opened library's first pass has not reached it yet,
// on a drive where each call is felt: when its turn comes, the pass asks the drive nothing more,
// and queues its upgrade there, behind those of the photos that it reached first.
namespace vorlen::import_ipc {
namespace {

using json::Object;
using json::Value;
using ::testing::IsEmpty;
using testing::must;
using ::testing::UnorderedElementsAreArray;

// The pass takes the newest photos first, four at a time: these keep all its workers waiting.
constexpr int first_pass_workers = 4;
constexpr int photos_ahead = 6;

struct PreviewedMeanwhile : ::testing::Test, testing::DrivenCatalog {
  Path held = temp / "photos/held";
  Path shown_folder = temp / "photos/shown";
  testing::Added shown{};
  std::vector<std::string> ahead;

  PreviewedMeanwhile() {
    temp.write(shown_folder / "shown.dng", testing::raw_file(testing::RawFormat::dng));
    shown = add_photo({.path = "shown/shown.dng"});
    for (int i = 0; i < photos_ahead; ++i) {
      const std::string name = fmt::format("held/{}.dng", i);
      temp.write(temp / "photos" / name,
                 testing::raw_file(testing::RawFormat::dng, {.seed = 1U + i}));
      ahead.push_back(add_photo({.path = name}).uid);
    }
  }

  std::vector<std::string> with_shown(std::vector<std::string> uids) const {
    uids.push_back(shown.uid);
    return uids;
  }

  Value drive_request(Object request) { return must(app->await(app->send(std::move(request)))); }

  // The uids in the upgrade backlog, in the order in which they are to be upgraded.
  std::vector<std::string> queued_upgrades() const {
    const Path backlog = testing::Driver::data_folder(temp.path()) / "previews/v4/upgrades.sqlite3";
    if (!std::filesystem::exists(backlog)) return {};
    sqlite::Connection db = must(sqlite::Connection::open(backlog, sqlite::Access::read_only));
    db.set_busy_timeout(std::chrono::seconds(5));
    return must(db.all<std::string>("SELECT uid FROM pending_upgrade ORDER BY rowid"));
  }
};

TEST_F(PreviewedMeanwhile, ARawShownBeforeTheFirstPassReachesItIsNotReadAgain) {
  launch_settled({}, [&](testing::Driver& driver) {
    must(driver.await(driver.send({{"slow_drive", Object{{"path", held.native()}}}})));
  });
  drive_request({{"slow_drive_reached", 30}});
  const Value answer =
      app->fetch(fmt::format("vrn://localhost/preview/{}/{}/full", shown.id, shown.uid));
  ASSERT_EQ(answer["status"], 200);

  // The user is culling, so that no upgrade reads the original behind the pass.
  app->ok("cull_activity_ping");
  drive_request({{"slow_drive", Object{{"path", shown_folder.native()}, {"delay_ms", 0}}}});
  std::vector<std::string> queued;
  for (int tries = 0; queued.size() < photos_ahead + 1U; ++tries) {
    ASSERT_LT(tries, 3000) << "the first pass did not reach every photo";
    if (tries % 100 == 0) app->ok("cull_activity_ping");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    queued = queued_upgrades();
  }
  const Value counted = drive_request({{"slow_drive_calls", true}});
  drive_request({{"slow_drive", nullptr}});

  std::map<std::string, std::int64_t> calls;
  for (const json::Member& kind : *counted.as_object()) {
    calls.emplace(kind.key, kind.value.as_i64().value_or(0));
  }
  EXPECT_THAT(calls, IsEmpty()) << "the shown photo's original was asked for again";
  // Its turn came once every photo ahead was taken, and each worker but its own had one at most.
  const auto turn = std::ranges::find(queued, shown.uid) - queued.begin();
  EXPECT_GE(turn, photos_ahead - (first_pass_workers - 1));
  EXPECT_THAT(queued, UnorderedElementsAreArray(with_shown(ahead)));
}

}  // namespace
}  // namespace vorlen::import_ipc
