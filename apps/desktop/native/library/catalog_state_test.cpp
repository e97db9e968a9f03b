#include "native/library/catalog_state.h"

#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <thread>

#include "files/interceptor.h"
#include "testing/fake_clock.h"
#include "testing/test_catalog.h"

namespace vorlen::library {
namespace {

using ::testing::ElementsAre;
using testing::must;
using testing::must_fail;

struct SearchFailure {
  bool stale;

  SearchFailure(StaleSearch) : stale(true) {}
  SearchFailure(const sqlite::Error&) : stale(false) {}
};
using Found = Result<std::int64_t, SearchFailure>;

struct CatalogStateTest : ::testing::Test {
  testing::TempDir temp;
  testing::FakeClock clock;
  CatalogState state{clock};

  // Its one root is the folder "<name> photos".
  void open(const std::string& name) {
    catalog::CatalogConnection db = testing::create_library(temp / name);
    temp.dir(name + " photos");
    testing::CatalogRows(db).add_root(temp / (name + " photos"));
    state.let_go(state.replace(std::move(db)));
  }
  bool is_free(const std::string& name) const {
    return catalog::CatalogLease::acquire(temp / name, {}).has_value();
  }
  Found search(std::uint32_t generation) {
    return state.with_search_reader(generation, [](sqlite::Connection&) { return Found(1); });
  }
};

TEST_F(CatalogStateTest, ASwitchTellsTheAreasAndLetsGoOfTheOldLibrary) {
  std::vector<std::string> heard;
  const auto current = [&] { return state.lease()->folder().filename().string(); };
  state.on_opened.add([&] { heard.push_back("opened " + current()); });
  state.on_leaving.add([&](Leaving why) {
    heard.push_back(why == Leaving::for_quit ? "quit" : "leaving " + current());
  });

  open("a");
  const CancellationToken closing = state.lease()->closing();
  open("b");
  EXPECT_TRUE(closing.is_cancelled());
  EXPECT_TRUE(is_free("a"));
  EXPECT_EQ(must(must(state.roots().get(1))->path()), temp / "b photos");

  state.quit();
  EXPECT_THAT(temp.files("b"), ElementsAre(".vorlen-catalog.lock", "catalog.sqlite"));
  open("c");
  EXPECT_TRUE(is_free("b") && is_free("c"));
  EXPECT_THAT(heard, ElementsAre("opened a", "leaving a", "opened b", "quit"));
}

// A library left while a connection of its own still holds it is this process's to wait for when
// it is opened again, for a while only; another library, or one held by nobody, is not waited for.
TEST_F(CatalogStateTest, ALibraryLeftWhileAConnectionHoldsItIsWaitedForAtItsNextOpening) {
  open("a");
  const Path left = state.lease()->folder();
  std::optional<CatalogState::Connection> late = must(state.open_reader()).value();
  open("b");
  ASSERT_FALSE(is_free("a"));
  const Instant asked = clock.now();
  EXPECT_FALSE(state.wait_for_left_library(left));
  EXPECT_EQ(clock.now() - asked, std::chrono::seconds(3));
  EXPECT_TRUE(state.wait_for_left_library(temp / "c"));

  late.reset();
  EXPECT_TRUE(state.wait_for_left_library(left));
  EXPECT_TRUE(is_free("a"));
}

// An opening waits a while for its folders' drives, but not with the catalog held: a drive that
// is slow to open a folder holds up no command of the library meanwhile.
TEST_F(CatalogStateTest, AnOpeningWaitsForItsFoldersWithTheCatalogFree) {
  catalog::CatalogConnection db = testing::create_library(temp / "a");
  temp.dir("a photos");
  testing::CatalogRows(db).add_root(temp / "a photos");
  std::promise<void> release;
  std::atomic<bool> reached = false;
  const files::Interceptor hold(
      [&, released = release.get_future().share()](const files::DiskCall& call) -> IoResult<void> {
        if (call.name.ends_with("a photos")) {
          reached = true;
          released.wait();
        }
        return {};
      });
  std::future<CatalogState::Left> opened =
      std::async(std::launch::async, [&] { return state.replace(std::move(db)); });
  while (!reached) std::this_thread::yield();
  std::future<bool> taken =
      std::async(std::launch::async, [&] { return state.lock()->has_value(); });
  const bool free = taken.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
  release.set_value();
  EXPECT_TRUE(free) << "the catalog was held while the folder's drive was waited for";
  EXPECT_TRUE(taken.get());
  state.let_go(opened.get());
  for (int i = 0; i < 200 && !state.roots().is_available(1); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(must(must(state.roots().get(1))->path()), temp / "a photos");
}

// Root ids start at 1 in every catalog: a look at library A's folder that still waits on its drive
// says nothing of library B's folder of the same number, which is looked at as any other.
TEST_F(CatalogStateTest, AHungLookAtALeftLibrarysFolderLeavesTheSameNumberInTheNextOneFree) {
  open("a");
  VolumeProbe hung = state.volume_probes().claim_root(1);
  ASSERT_TRUE(hung);
  state.volume_probes().mark_unanswered(1);
  ASSERT_TRUE(state.waits_on_drive(1));

  open("b");
  EXPECT_FALSE(state.waits_on_drive(1));
  VolumeProbe look = state.volume_probes().claim_root(1);
  EXPECT_TRUE(look);
  EXPECT_TRUE(state.volume_probes().claim_all_roots());
  hung.reset();  // Its end tells nothing of "b" either.
  EXPECT_FALSE(state.volume_probes().claim_root(1)) << "b's own look is still under way";
}

// Each row opens its own folder: one that cannot be read closes only that one. Only a listing
// that cannot go on is an error, which the opening refuses.
TEST_F(CatalogStateTest, ARootRowThatCannotBeReadClosesOnlyItsOwnFolder) {
  catalog::CatalogConnection db = testing::create_library(temp / "a");
  const testing::CatalogRows rows(db);
  temp.dir("a photos");
  temp.dir("b photos");
  const std::int64_t damaged = rows.add_root(temp / "a photos");
  const std::int64_t kept = rows.add_root(temp / "b photos");
  must(db.execute("UPDATE roots SET path = x'2f70' WHERE id = ?1", damaged));
  state.let_go(state.replace(std::move(db)));
  EXPECT_EQ(must(must(state.roots().get(kept))->path()), temp / "b photos");
  EXPECT_FALSE(state.roots().get(damaged));

  sqlite::Connection broken =
      must(sqlite::Connection::open(":memory:", sqlite::Access::read_write));
  must(broken.execute_batch(
      "CREATE VIEW roots (id, path) AS SELECT 1, json_extract('not json', '$')"));
  must_fail(CatalogState::list_roots(broken));
}

TEST_F(CatalogStateTest, QuittingGivesUpOnAWorkerThatWillNotStop) {
  open("a");
  const auto worker = must(state.open_worker());
  const Instant began = clock.now();
  state.quit();
  EXPECT_EQ(clock.now() - began, std::chrono::seconds(3));
  EXPECT_EQ(temp.read("a/catalog.sqlite-wal"), "") << "the log is folded in all the same";
  EXPECT_FALSE(is_free("a"));
}

// A program started in this one's place would find the library in use.
TEST_F(CatalogStateTest, ARestartWaitsForTheLastConnectionToLetGoOfItsLibrary) {
  open("a");
  std::optional<CatalogState::Connection> worker = must(state.open_worker());
  state.quit();
  const Instant began = clock.now();
  EXPECT_FALSE(state.let_go_of_every_library(std::chrono::seconds(10)));
  EXPECT_EQ(clock.now() - began, std::chrono::seconds(10));
  EXPECT_FALSE(is_free("a"));
  worker.reset();
  EXPECT_TRUE(state.let_go_of_every_library(std::chrono::seconds(10)));
  EXPECT_TRUE(is_free("a"));
}

// The library's checkpointer has a connection of its own, which must not hold up a quit, nor keep
// the log from being truncated.
TEST_F(CatalogStateTest, QuittingStopsTheCheckpointerFirst) {
  open("a");
  for (int i = 0; i < 100; ++i) {
    must(state.with_writer(sqlite::Error{}, [&](sqlite::Connection& db) -> SqlResult<void> {
      return db.execute_batch("INSERT INTO shoots (uid, name) VALUES (hex(randomblob(16)), 'x')");
    }));
  }
  const Instant began = clock.now();
  state.quit();
  EXPECT_EQ(clock.now(), began) << "nothing else held the library";
  EXPECT_THAT(temp.files("a"), ElementsAre(".vorlen-catalog.lock", "catalog.sqlite"));
}

TEST_F(CatalogStateTest, ANewerSearchInterruptsAnOlderOne) {
  EXPECT_TRUE(must_fail(search(0)).stale);
  open("a");
  std::promise<void> running;
  auto endless = std::async([&] {
    return state.with_search_reader(5, [&](sqlite::Connection& db) -> Found {
      auto rows = TRY(db.query(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n"));
      TRY(rows.step());
      running.set_value();
      while (true) TRY(rows.step());
    });
  });
  running.get_future().wait();
  must(search(5));
  EXPECT_TRUE(must_fail(search(4)).stale);
  must(search(6));
  EXPECT_TRUE(must_fail(endless.get()).stale);
  open("b");
  must(search(0));
}

TEST_F(CatalogStateTest, AReadBesideTheSearchesOutlastsNewerOnesButNotALeftLibrary) {
  open("a");
  std::promise<void> running;
  std::atomic<int> steps = 0;
  auto beside = std::async([&]() -> SqlResult<void> {
    auto reader = must(state.open_reader());
    SqlResult<void> outcome;
    state.searches().run_beside(*reader, [&](sqlite::Connection& db) {
      outcome = [&]() -> SqlResult<void> {
        auto rows = TRY(db.query(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n"));
        TRY(rows.step());
        running.set_value();
        while (true) {
          TRY(rows.step());
          ++steps;
        }
      }();
    });
    return outcome;
  });
  running.get_future().wait();
  must(search(3));
  must(search(4));
  // Still reading well after the newer searches began, unless they stopped it.
  const auto ended = [&] {
    return beside.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  };
  const int before = steps;
  while (steps < before + 1000 && !ended()) std::this_thread::yield();
  ASSERT_FALSE(ended());
  open("b");
  EXPECT_FALSE(beside.get().has_value());
}

TEST_F(CatalogStateTest, AnUnboundEditIsTriedOnceMoreIfItCanBeBound) {
  open("a");
  catalog::EditError unbound(catalog::EditErrorCode::sync_failed, "unbound");
  unbound.sync_unbound = true;
  const auto attempts = [&] {
    int count = 0;
    must_fail(state.retry_unbound(**state.lock(), [&]() -> catalog::Edited<void> {
      ++count;
      return fail(unbound);
    }));
    return count;
  };
  EXPECT_EQ(attempts(), 1);
  state.bind_sync_installation(temp / "installation");
  EXPECT_EQ(attempts(), 2);
}

TEST(VolumeProbes, OneLookAtATime) {
  const VolumeProbes probes;
  VolumeProbe first = probes.claim_root(1);
  EXPECT_TRUE(first && probes.claim_root(2) && probes.claim_all_roots());
  EXPECT_FALSE(probes.claim_root(1));
  first.reset();
  EXPECT_TRUE(probes.claim_root(1));
}

// What is to follow a look that its caller gave up on runs once, after the look has ended, and may
// look again itself; a look that installs what it finds needs nothing to follow it.
TEST(VolumeProbes, WhatFollowsALookGivenUpOnRunsOnceItEnds) {
  const VolumeProbes probes;
  int followed = 0;
  const auto follow = [&] {
    EXPECT_TRUE(probes.claim_root(1));
    ++followed;
  };
  VolumeProbe look = probes.claim_root(1);
  EXPECT_FALSE(probes.after_unanswered_look(1, follow));
  probes.mark_unanswered(1);
  EXPECT_FALSE(probes.after_unanswered_look(2, follow));
  EXPECT_TRUE(probes.after_unanswered_look(1, follow));
  EXPECT_TRUE(probes.after_unanswered_look(1, follow));
  look.reset();
  EXPECT_EQ(followed, 1);

  look = probes.claim_root(1);
  probes.mark_unanswered(1, Outcome::installed);
  EXPECT_TRUE(probes.after_unanswered_look(1, follow));
  look.reset();
  EXPECT_EQ(followed, 1);
}

}  // namespace
}  // namespace vorlen::library
