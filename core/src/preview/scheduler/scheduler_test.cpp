#include <fmt/core.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <future>
#include <map>
#include <thread>

#include "base/scope_exit.h"
#include "base/sqlite/connection.h"
#include "files/contained.h"
#include "files/interceptor.h"
#include "files/paths.h"
#include "preview/gates/worker_permit.h"
#include "preview/scheduler/initial_queue.h"
#include "preview/scheduler/upgrades.h"
#include "preview/store/generate.h"
#include "testing/fake_clock.h"
#include "testing/hanging_drive.h"
#include "testing/must.h"
#include "testing/photo_files.h"
#include "testing/temp_dir.h"

namespace vorlen::preview {
namespace {

using namespace std::chrono_literals;
using namespace vorlen::testing;
using ::testing::ElementsAre;
using ::testing::Gt;
using ::testing::IsEmpty;
using ::testing::Pair;
using Kind = SchedulerError::Kind;

constexpr std::int64_t root_id = 7;

struct SchedulerTest : ::testing::Test {
  SchedulerTest() { roots.install_root_id(root_id, temp.dir("photos")); }

  InitialRequest photo(const std::string& uid, ByteView contents = jpeg_file(),
                       OriginalKind kind = OriginalKind::other) {
    temp.write("photos/" + uid, contents);
    return {uid, uid, roots, root_id, kind};
  }

  std::vector<InitialOutcome> drain(const CancellationToken& cancel = {}) {
    return queue.drain(store, backlog, 1, cancel);
  }

  std::vector<std::string> drained_uids() {
    std::vector<std::string> uids;
    for (const InitialOutcome& outcome : drain()) uids.push_back(outcome.uid);
    return uids;
  }

  void give_first_preview_to_a_raw() {
    must(queue.submit(photo("raw", raw_file(RawFormat::dng), OriginalKind::raw)));
    ASSERT_TRUE(must(drain().at(0).result).upgrade_queued);
  }

  std::vector<UpgradeOutcome> upgrade(const CancellationToken& cancel = {}) {
    return must(run_upgrades_observed(backlog, store, roots, belongs, culling, cancel));
  }

  sqlite::Connection backlog_db() {
    return must(sqlite::Connection::open(store.backlog_path(), sqlite::Access::create));
  }

  TempDir temp;
  FakeClock clock;
  bool is_catalogued = true;
  std::vector<std::string> changed;  // The photos that the store was told changed elsewhere.
  PreviewStore store{temp / "previews", [this](auto) { return is_catalogued; },
                     [this](std::string_view uid) { changed.emplace_back(uid); }};
  UpgradeBacklog backlog = must(UpgradeBacklog::open(store));
  files::LibraryRoots roots;
  // The photos of the library are those that `is_ours` answers true for.
  void belong_if(std::function<bool(const PendingUpgrade&)> is_ours) {
    belongs = [is_ours = std::move(is_ours)](const std::vector<UpgradeBacklog::Row>& page) {
      std::vector<bool> ours;
      for (const UpgradeBacklog::Row& row : page) ours.push_back(is_ours(row.upgrade));
      return ours;
    };
  }

  BelongsToLibrary belongs = [](const std::vector<UpgradeBacklog::Row>& page) {
    return std::vector<bool>(page.size(), true);
  };
  CullingActivity culling;
  InitialQueue queue{clock};
};

TEST_F(SchedulerTest, RunsByPriorityThenArrivalAndEachPhotoOnce) {
  InitialRequest urgent = photo("urgent");
  urgent.priority = 1;
  const CancellationToken withdrawn;
  must(queue.submit_resume(photo("withdrawn"), withdrawn));
  EXPECT_FALSE(queue.has_live_work());
  must(queue.submit(photo("moved")));
  must(queue.submit(photo("stays")));
  must(queue.submit(urgent));
  must(queue.submit(photo("moved")));
  must(queue.submit_resume(photo("stays"), withdrawn));
  withdrawn.cancel();

  EXPECT_THAT(drain(withdrawn), IsEmpty());
  EXPECT_EQ(queue.len(), 4U);
  EXPECT_THAT(drained_uids(), ElementsAre("urgent", "stays", "moved"));
}

TEST_F(SchedulerTest, AWorkerWhoseTurnWasGivenUpEnds) {
  std::vector<WorkerPermit> taken;
  taken.reserve(WorkerPermit::limit);
  while (taken.size() < WorkerPermit::limit) taken.push_back(*WorkerPermit::acquire_cancel({}));
  const CancellationToken withdrawn;
  must(queue.submit_resume(photo("withdrawn"), withdrawn));
  must(queue.submit(photo("waits")));
  std::future<std::vector<InitialOutcome>> drained =
      std::async(std::launch::async, [&] { return drain(); });
  // Withdrawn while its worker waits for a turn.
  while (queue.len() == 2) std::this_thread::yield();
  std::this_thread::sleep_for(50ms);
  withdrawn.cancel();
  const bool has_ended = drained.wait_for(10s) == std::future_status::ready;
  taken.clear();
  EXPECT_TRUE(has_ended);
  EXPECT_THAT(drained.get(), IsEmpty());
  EXPECT_THAT(drained_uids(), ElementsAre("waits"));
}

TEST_F(SchedulerTest, WhatIsWithdrawnIsNeitherMadeNorKeptForLater) {
  must(queue.submit(photo("imported")));
  must(queue.submit_resume(photo("resumed"), {}));
  queue.withdraw_waiting();
  EXPECT_TRUE(queue.is_empty());
  EXPECT_THAT(drain(), IsEmpty());
  EXPECT_FALSE(must(store.read({"imported"})));
}

// A photo or a folder that leaves the library takes its waiting requests along, and only those:
// each holds the folder open until it runs.
TEST_F(SchedulerTest, WhatLeavesTheLibraryTakesItsWaitingRequestsAlong) {
  constexpr std::int64_t other_root = 8;
  roots.install_root_id(other_root, temp.dir("other"));
  const auto in_other = [&](const std::string& uid) {
    temp.write("other/" + uid, jpeg_file());
    return InitialRequest{uid, uid, roots, other_root, OriginalKind::other};
  };
  for (const char* uid : {"kept", "removed", "resumed"}) must(queue.submit(photo(uid)));
  must(queue.submit(in_other("elsewhere")));
  must(queue.submit_resume(in_other("elsewhere-resumed"), {}));
  const std::string removed[] = {"removed", "resumed"};
  queue.withdraw_photos(removed);
  queue.withdraw_folder(other_root);
  EXPECT_EQ(queue.len(), 1U);
  EXPECT_THAT(drained_uids(), ElementsAre("kept"));
}

TEST_F(SchedulerTest, RefusesUnsafeNamesAndMoreThanItHolds) {
  const auto request = [](std::string uid, std::string path) {
    return InitialRequest(std::move(uid), std::move(path), {}, 0, OriginalKind::other);
  };
  EXPECT_EQ(must_fail(queue.submit(request("a/b", "a.jpg"))).store, StoreError::Kind::invalid_uid);
  for (const char* path : {"", "/a.jpg", "x/../a.jpg", "\xFF.jpg"}) {
    EXPECT_EQ(must_fail(queue.submit(request("ab", path))).kind, Kind::bad_relative_path) << path;
  }
  for (std::size_t i = 0; i < InitialQueue::capacity; ++i) {
    must(queue.submit(request("u" + std::to_string(i), "a.jpg")));
  }
  EXPECT_EQ(must_fail(queue.submit(request("more", "a.jpg"))).kind, Kind::queue_full);
  must(queue.submit(request("u5", "b.jpg")));
}

TEST_F(SchedulerTest, AnImportsRequestStandsInForAResumedRunOnlyIfThatIsCancelled) {
  bool cancel_resumed_run = false;
  std::optional<CancellationToken> resumed;
  queue.set_observer([&](std::string_view path) -> Completion {
    if (!resumed) return nullptr;
    must(queue.submit(photo(std::string(path))));
    if (cancel_resumed_run) resumed->cancel();
    resumed.reset();
    return nullptr;
  });

  must(queue.submit_resume(photo("first"), resumed.emplace()));
  EXPECT_THAT(drained_uids(), ElementsAre("first"));

  cancel_resumed_run = true;
  must(queue.submit_resume(photo("second"), resumed.emplace()));
  EXPECT_THAT(drained_uids(), ElementsAre("second", "second"));
  EXPECT_TRUE(must(store.read({"second"})));
}

// A share stops answering while its photos wait for their first previews: its reads are given up
// on, each worker's turn with them, and the photos of the local disk get theirs meanwhile; the
// share's wait behind them until it answers, and then get theirs too.
// The share's photos wait aside for it, so that the pass ends and the upgrades of the photos it
// made can begin; once the share answers again they are made too.
TEST_F(SchedulerTest, AShareThatHangsInTheFirstPassHoldsUpNeitherOtherPhotosNorTheUpgrades) {
  constexpr std::int64_t share_id = 8;
  temp.dir("share");
  roots.install_root_id(share_id, files::open_root(temp / "share"));
  HangingDrive share(temp / "share", HangingDrive::Reach::every_call, false);
  std::vector<std::string> shared;
  for (int i = 0; i < 8; ++i) {
    shared.push_back(fmt::format("share{}", i));
    temp.write("share/" + shared.back(), jpeg_file());
    must(queue.submit({shared.back(), shared.back(), roots, share_id, OriginalKind::other}));
  }
  share.hang();
  std::future<std::vector<InitialOutcome>> drained =
      std::async(std::launch::async, [&] { return queue.drain(store, backlog, 4, {}, 2s); });
  share.wait_for_victim();
  std::vector<std::string> local;
  for (int i = 0; i < 10; ++i) {
    local.push_back(fmt::format("local{}", i));
    must(queue.submit(photo(local.back())));
  }
  must(queue.submit(photo("raw", raw_file(RawFormat::dng), OriginalKind::raw)));
  const auto all_kept = [&](const std::vector<std::string>& uids) {
    return std::ranges::all_of(
        uids, [&](const std::string& uid) { return store.has({uid, PreviewKind::full}); });
  };
  const bool has_ended = drained.wait_for(20s) == std::future_status::ready;
  if (!has_ended) share.answer();
  ASSERT_TRUE(has_ended) << "the pass waits on the share";
  const std::vector<InitialOutcome> outcomes = drained.get();
  EXPECT_EQ(outcomes.size(), 11U);
  for (const InitialOutcome& outcome : outcomes) EXPECT_TRUE(outcome.result) << outcome.uid;
  EXPECT_TRUE(all_kept(local));
  EXPECT_EQ(queue.ready(), 0U);
  EXPECT_EQ(queue.kept_aside(), shared.size());
  must(upgrade().at(0).result);
  EXPECT_TRUE(store.has({"raw", PreviewKind::full, PreviewVariant::raw}));
  EXPECT_EQ(queue.wake_answering(), 0U) << "woken while the share still hangs";

  share.answer();
  std::size_t woken = 0;
  for (int waited = 0; waited < 1000 && woken == 0; ++waited) {
    std::this_thread::sleep_for(10ms);
    woken = queue.wake_answering();
  }
  EXPECT_EQ(woken, shared.size());
  for (const InitialOutcome& outcome : queue.drain(store, backlog, 4, {}, 2s)) {
    EXPECT_TRUE(outcome.result) << outcome.uid;
  }
  EXPECT_TRUE(all_kept(shared));
  EXPECT_TRUE(queue.is_empty());
}

TEST_F(SchedulerTest, AnUpgradeOnAShareThatHangsWaitsAndTheRunGoesOn) {
  constexpr std::int64_t share_id = 8;
  temp.write("share/raw", raw_file(RawFormat::dng, {.seed = 5}));
  roots.install_root_id(share_id, files::open_root(temp / "share"));
  HangingDrive share(temp / "share", HangingDrive::Reach::every_call, false);
  must(queue.submit({"raw", "raw", roots, share_id, OriginalKind::raw}));
  must(queue.submit(photo("local", raw_file(RawFormat::dng), OriginalKind::raw)));
  for (const InitialOutcome& outcome : drain()) ASSERT_TRUE(must(outcome.result).upgrade_queued);

  share.hang();
  std::future<std::vector<UpgradeOutcome>> run = std::async(std::launch::async, [&] {
    return must(run_upgrades_observed(backlog, store, roots, belongs, culling, {}, {}, 2s));
  });
  const bool has_ended = run.wait_for(20s) == std::future_status::ready;
  if (!has_ended) share.answer();
  ASSERT_TRUE(has_ended) << "the run waits on the share";
  const std::vector<UpgradeOutcome> outcomes = run.get();
  ASSERT_EQ(outcomes.size(), 2U);
  EXPECT_EQ(must_fail(outcomes[0].result).kind, Kind::drive_not_answering);
  must(outcomes[1].result);
  EXPECT_TRUE(store.has({"local", PreviewKind::full, PreviewVariant::raw}));
  EXPECT_EQ(must(backlog.count()), 1U) << "the share's waits for its drive";
}

// A share mounted inside a library folder holds the photos that lie on it: a read that hangs
// there is charged to it, and the disk around it, whose photos are made meanwhile, still answers.
TEST_F(SchedulerTest, AShareMountedInsideAFolderThatHangsIsChargedToTheShare) {
  temp.write("photos/share/away", jpeg_file());
  HangingDrive share(temp / "photos/share", HangingDrive::Reach::every_call);
  must(queue.submit({"away", "share/away", roots, root_id, OriginalKind::other}));
  std::future<std::vector<InitialOutcome>> drained =
      std::async(std::launch::async, [&] { return queue.drain(store, backlog, 4, {}, 1s); });
  share.wait_for_victim();
  for (int i = 0; i < 4; ++i) must(queue.submit(photo(fmt::format("local{}", i))));
  const bool has_ended = drained.wait_for(20s) == std::future_status::ready;
  const bool local_answers = files::drives().of(temp / "photos")->is_answering();
  share.answer();
  ASSERT_TRUE(has_ended);
  EXPECT_TRUE(local_answers) << "the local disk was taken for the share";
  const std::vector<InitialOutcome> outcomes = drained.get();
  EXPECT_EQ(outcomes.size(), 4U);
  for (const InitialOutcome& outcome : outcomes) EXPECT_TRUE(outcome.result) << outcome.uid;
  EXPECT_EQ(queue.kept_aside(), 1U);
  // The read given up on ends now that the share answers, and asks the store what this test owns.
  const files::DriveRef on_share = files::drives().of(temp / "photos/share");
  while (on_share->calls_under_way() > 0) std::this_thread::yield();
}

// A let-go folder whose drive wakes slowly opens again by itself: its photos wait for it as for a
// drive that does not answer, and neither the upgrade nor the first pass spends an attempt on it.
TEST_F(SchedulerTest, ALetGoFolderThatOpensLateCostsNoAttemptAndWaitsForItsDrive) {
  constexpr std::int64_t late_id = 9;
  temp.write("drive/photos/raw", raw_file(RawFormat::dng, {.seed = 3}));
  temp.write("drive/photos/jpeg", jpeg_file());
  files::set_mount_source([&] {
    return files::MountTable{
        {{.device = "/dev/sdb1", .mount_point = temp / "drive", .type = "ext4", .mount_id = 1}}};
  });
  const ScopeExit restore([] { files::set_mount_source(nullptr); });
  roots.open_all_within({{late_id, temp / "drive/photos"}});
  must(queue.submit({"raw", "raw", roots, late_id, OriginalKind::raw}));
  ASSERT_TRUE(must(drain().at(0).result).upgrade_queued);
  std::atomic<Duration> wakes_in = Duration::zero();
  const files::Interceptor slow_to_wake([&](const files::DiskCall& call) {
    if (files::is_within(call.path(), temp / "drive")) {
      std::this_thread::sleep_for(wakes_in.exchange(Duration::zero()));
    }
    return IoResult<void>();
  });
  const auto opened_again = [&] {
    while (!roots.get_or_open(late_id)) std::this_thread::sleep_for(10ms);
  };
  const auto let_go_waking_in = [&](Duration wake) {
    while (roots.let_go_idle(Duration::zero()).empty()) std::this_thread::sleep_for(10ms);
    wakes_in = wake;
  };

  let_go_waking_in(3s);
  const UpgradeOutcome upgraded = upgrade().at(0);
  EXPECT_EQ(must_fail(upgraded.result).kind, Kind::drive_not_answering);
  EXPECT_EQ(must(backlog_db().one<std::int64_t>("SELECT attempts FROM pending_upgrade")), 0);

  opened_again();
  let_go_waking_in(6s);
  must(queue.submit({"jpeg", "jpeg", roots, late_id, OriginalKind::other}));
  EXPECT_THAT(drain(), IsEmpty()) << "given up on";
  EXPECT_EQ(queue.kept_aside(), 1U);
  opened_again();
  EXPECT_EQ(queue.wake_all(), 1U);
  must(drain().at(0).result);
  EXPECT_TRUE(store.has({"jpeg", PreviewKind::full}));
}

// Copies of a library share their folders' numbers: a switch from one to the other while photos
// wait leaves each photo's records to its own catalog, and those of the one left find none of the
// other's folders.
TEST_F(SchedulerTest, AfterASwitchToACopyEachWaitingPhotoKeepsToItsOwnCatalog) {
  InitialRequest of_a = photo("of-a");
  of_a.roots = roots.bound_to_current();
  of_a.catalog = "a";
  must(queue.submit(std::move(of_a)));
  roots.open_all_within({{root_id, (temp / "photos").string()}});
  InitialRequest of_b = photo("of-b");
  of_b.roots = roots.bound_to_current();
  of_b.catalog = "b";
  must(queue.submit(std::move(of_b)));

  const std::vector<InitialOutcome> outcomes = queue.drain(store.for_catalog("a"), backlog, 1, {});
  ASSERT_EQ(outcomes.size(), 2U);
  EXPECT_EQ(must_fail(outcomes[0].result).source->kind,
            files::SourceGuardError::Kind::root_unavailable);
  must(outcomes[1].result);
  EXPECT_EQ(temp.read("previews/v4/sources/of/of-b").substr(0, 2), "b\t");
  EXPECT_FALSE(store.has({"of-a", PreviewKind::full}));
}

// Set aside while it waited, since another file took its place at its path: that file is neither
// taken for an edit of it nor made its picture.
TEST_F(SchedulerTest, APhotoSetAsideWhileItWaitsReadsNothingAtItsPath) {
  give_first_preview_to_a_raw();
  must(queue.submit(photo("raw", raw_file(RawFormat::dng, {.seed = 9}), OriginalKind::raw)));
  must(queue.submit(photo("never")));
  const std::vector<InitialOutcome> outcomes =
      queue.drain(store, backlog, 1, {}, first_pass_read_limit,
                  [](const InitialRequest&) { return AtItsPath{AtItsPath::Answer::set_aside}; });
  ASSERT_EQ(outcomes.size(), 2U);
  for (const InitialOutcome& outcome : outcomes) {
    EXPECT_EQ(must_fail(outcome.result).kind, Kind::not_at_its_path) << outcome.uid;
  }
  EXPECT_THAT(changed, IsEmpty());
  EXPECT_TRUE(store.has({"raw", PreviewKind::full}));
  EXPECT_FALSE(store.has({"never", PreviewKind::full}));

  // Not set aside yet, as in a folder filled again before it is brought in: the file found there
  // is looked at, and only the photo itself is taken.
  must(queue.submit(photo("raw", raw_file(RawFormat::dng, {.seed = 10}), OriginalKind::raw)));
  must(queue.submit(photo("never")));
  const std::vector<InitialOutcome> looked =
      queue.drain(store, backlog, 1, {}, first_pass_read_limit, [](const InitialRequest& request) {
        return AtItsPath{
            .is_the_photo = [uid = request.uid](const files::File&, const files::ContentStamp&) {
              return uid == "never";
            }};
      });
  ASSERT_EQ(looked.size(), 2U);
  EXPECT_EQ(must_fail(looked[0].result).kind, Kind::not_at_its_path);
  must(looked[1].result);
  EXPECT_THAT(changed, IsEmpty());
  EXPECT_TRUE(store.has({"raw", PreviewKind::full}));
  EXPECT_TRUE(store.has({"never", PreviewKind::full}));

  // The catalog could not say, as when its drive went: the photo waits as for a drive that does not
  // answer, and nothing at its path is read meanwhile.
  must(queue.submit(photo("unknown")));
  EXPECT_THAT(
      queue.drain(store, backlog, 1, {}, first_pass_read_limit,
                  [](const InitialRequest&) { return AtItsPath{AtItsPath::Answer::not_known}; }),
      IsEmpty());
  EXPECT_EQ(queue.kept_aside(), 1U);
  EXPECT_FALSE(store.has({"unknown", PreviewKind::full}));
}

// A RAW removed from its catalog while its first preview was made had its backlog cleaned already:
// the entry just queued for it goes too. One missing only from the catalog open now, as after a
// switch, keeps its entry for its own.
TEST_F(SchedulerTest, ARawRemovedWhileItsFirstPreviewIsMadeLeavesNoUpgradeBehind) {
  is_catalogued = false;
  for (const bool own_catalog_open : {false, true}) {
    SCOPED_TRACE(own_catalog_open ? "removed from its own catalog" : "another catalog is open");
    const std::string uid = own_catalog_open ? "removed" : "elsewhere";
    const PreviewStore of_a =
        PreviewStore(
            store.root(), [this](auto) { return is_catalogued; }, {}, {},
            [&](std::string_view catalog) { return own_catalog_open && catalog == "a"; })
            .for_catalog("a");
    must(queue.submit(photo(uid, raw_file(RawFormat::dng), OriginalKind::raw)));
    EXPECT_TRUE(must_fail(queue.drain(of_a, backlog, 1, {}).at(0).result).is_removed());
    const auto queued =
        backlog_db().one<std::int64_t>("SELECT count(*) FROM pending_upgrade WHERE uid = ?1", uid);
    EXPECT_EQ(must(queued), own_catalog_open ? 0 : 1);
  }
}

TEST_F(SchedulerTest, AnUpgradeOfAnotherLibrarysPhotoWaitsForIt) {
  give_first_preview_to_a_raw();
  belong_if([](const PendingUpgrade&) { return false; });
  EXPECT_THAT(upgrade(), IsEmpty());
  EXPECT_EQ(must(backlog.count()), 1U);
  belong_if([](const PendingUpgrade& entry) { return entry.uid == "raw"; });
  must(upgrade().at(0).result);
  EXPECT_EQ(must(backlog.count()), 0U);
}

TEST_F(SchedulerTest, GivesUpOnAnUndecodableFileUntilItChanges) {
  const InitialRequest broken = photo("broken", "\xFF\xD8 no picture");
  const Instant start = clock.now();
  must(queue.submit(broken));
  const SchedulerError failed = must_fail(drain().at(0).result);
  EXPECT_EQ(std::pair(failed.kind, failed.undecodable), std::pair(Kind::preview, true));
  EXPECT_EQ(clock.now() - start, 1250ms);

  // As when the library opens again and its photos without a preview are queued once more.
  must(queue.submit(broken));
  const SchedulerError again = must_fail(drain().at(0).result);
  EXPECT_EQ(std::pair(again.kind, again.undecodable), std::pair(Kind::previously_failed, true));

  must(queue.submit(photo("broken", jpeg_file({.size = {300, 200}}))));
  must(drain().at(0).result);
  EXPECT_THAT(temp.files("previews/v4"),
              ElementsAre("jpeg/full/br/broken.jpg", "jpeg/thumb/br/broken.jpg",
                          "sources/br/broken", "upgrades.sqlite3"));
}

// A photo whose preview was asked for while it waited costs its drive nothing when its turn comes:
// what the pass would have learnt of it was kept with the preview. A RAW's upgrade is queued then,
// as the pass would have queued it, and a damaged file is told of. Only a RAW kept without that
// verdict is read again, to learn whether it wants an upgrade.
TEST_F(SchedulerTest, APreviewMadeMeanwhileIsNotReadAgainAndItsUpgradeIsQueuedInTurn) {
  const Bytes whole = jpeg_file({.size = {600, 400}, .grain = 20});
  struct Case {
    std::string uid;
    Bytes original;
    bool shown_meanwhile;
    bool kept_without_verdict = false;
  };
  const std::vector<Case> cases{
      {"fresh", raw_file(RawFormat::dng), false},
      {"jpeg", jpeg_file(), true},
      {"cut", ByteView(whole).first(whole.size() - 500).to_bytes(), true},
      {"small", raw_file(RawFormat::dng, {.seed = 2}), true},
      {"large", raw_file(RawFormat::dng, {.preview = Size{2400, 1600}}), true},
      {"older", raw_file(RawFormat::dng, {.seed = 3}), true, true},
  };
  for (const Case& photo_case : cases) {
    const bool is_jpeg = photo_case.uid == "jpeg" || photo_case.uid == "cut";
    InitialRequest request = photo(photo_case.uid, photo_case.original,
                                   is_jpeg ? OriginalKind::other : OriginalKind::raw);
    if (photo_case.shown_meanwhile) {
      must(generate_pinned(store, {photo_case.uid}, temp.dir("photos"), photo_case.uid));
    }
    if (photo_case.kept_without_verdict) {
      must(files::remove_child(temp.dir("previews/v4/verdicts/ol"), "older"));
    }
    must(queue.submit(std::move(request)));
  }

  std::map<std::string, std::size_t> calls;
  const files::Interceptor counting([&](const files::DiskCall& call) -> IoResult<void> {
    const Path path = call.path();
    if (path.parent_path() == temp / "photos") ++calls[path.filename()];
    return {};
  });
  std::map<std::string, InitialResult> made;
  for (InitialOutcome& outcome : drain()) {
    made.emplace(outcome.uid, must(std::move(outcome.result)));
  }
  EXPECT_THAT(calls, ElementsAre(Pair("fresh", Gt(0U)), Pair("older", Gt(0U))));
  for (const char* uid : {"jpeg", "cut", "small", "large"}) {
    EXPECT_EQ(made.at(uid).source_bytes_read, 0U) << uid;
    EXPECT_EQ(made.at(uid).damaged, std::string_view(uid) == "cut") << uid;
  }
  EXPECT_FALSE(made.at("large").upgrade_queued);

  std::vector<std::pair<std::string, std::uint64_t>> queued;
  for (const UpgradeBacklog::Row& row : must(backlog.pending_after(0))) {
    queued.emplace_back(row.upgrade.uid, row.upgrade.identity.length);
  }
  EXPECT_THAT(queued, ElementsAre(Pair("fresh", cases[0].original.size()),
                                  Pair("small", cases[3].original.size()),
                                  Pair("older", cases[5].original.size())));
}

// The loupe's developed preview, asked for before the upgrade's turn came, is the upgrade's own: it
// is not developed again, unless it is not known to be of the very original that was queued.
TEST_F(SchedulerTest, ARawDevelopedOnDemandIsNotDevelopedAgainByItsUpgrade) {
  for (const char* uid : {"shown", "older"}) {
    must(queue.submit(photo(uid, raw_file(RawFormat::dng, {.seed = 4}), OriginalKind::raw)));
    must(drain().at(0).result);
    must(generate_pinned(store, {uid, PreviewKind::thumb, PreviewVariant::raw}, temp.dir("photos"),
                         uid));
  }
  must(files::remove_child(temp.dir("previews/v4/raw/thumb/sh"), "shown"));
  must(files::remove_child(temp.dir("previews/v4/sources/ol"), "older"));
  const std::string developed = temp.read("previews/v4/raw/full/sh/shown.jpg");

  std::map<std::string, std::size_t> calls;
  const files::Interceptor counting([&](const files::DiskCall& call) -> IoResult<void> {
    const Path path = call.path();
    if (path.parent_path() == temp / "photos") ++calls[path.filename()];
    return {};
  });
  for (UpgradeOutcome& outcome : upgrade()) must(std::move(outcome.result));
  EXPECT_THAT(calls, ElementsAre(Pair("older", Gt(0U))));
  EXPECT_EQ(must(backlog.count()), 0U);
  EXPECT_EQ(temp.read("previews/v4/raw/full/sh/shown.jpg"), developed);
  EXPECT_THAT(temp.files("previews/v4/raw"),
              ElementsAre("full/ol/older.jpg", "full/sh/shown.jpg", "thumb/ol/older.jpg",
                          "thumb/sh/shown.jpg"));
}

// Its other previews show the file as it was: the developed one would stand beside the new first
// preview, and be taken for the upgrade of the file as it is now.
TEST_F(SchedulerTest, AFirstPassOfAChangedOriginalTakesThePreviewsOfTheFileAsItWasAlong) {
  give_first_preview_to_a_raw();
  must(generate_pinned(store, {"raw", PreviewKind::full, PreviewVariant::raw}, temp.dir("photos"),
                       "raw"));
  must(queue.submit(photo("raw", raw_file(RawFormat::dng, {.seed = 9}), OriginalKind::raw)));
  EXPECT_TRUE(must(drain().at(0).result).upgrade_queued);
  EXPECT_THAT(changed, ElementsAre("raw"));
  EXPECT_THAT(temp.files("previews/v4/raw"), IsEmpty());

  must(upgrade().at(0).result);
  EXPECT_THAT(temp.files("previews/v4/raw"), ElementsAre("full/ra/raw.jpg", "thumb/ra/raw.jpg"));
}

TEST_F(SchedulerTest, ARawCutShortKeepsItsEmbeddedPreview) {
  const Bytes whole = raw_file(RawFormat::dng, {.tile_edge = 128});
  const ByteView cut = ByteView(whole).first(ByteView(whole).text().rfind("\xFF\xD8\xFF\xC4"));
  must(queue.submit(photo("raw", cut, OriginalKind::raw)));
  ASSERT_TRUE(must(drain().at(0).result).upgrade_queued);
  const std::string first = temp.read("previews/v4/jpeg/full/ra/raw.jpg");

  EXPECT_EQ(must_fail(upgrade().at(0).result).kind, Kind::preview);
  EXPECT_THAT(temp.files("previews/v4"), ElementsAre("jpeg/full/ra/raw.jpg", "raw/failures/ra/raw",
                                                     "sources/ra/raw", "upgrades.sqlite3"));
  EXPECT_EQ(temp.read("previews/v4/jpeg/full/ra/raw.jpg"), first);
}

// Developing its sensor data fails again on every try while the original stays as it is: the loupe
// that asks for it again, and the upgrade, are told why at once, and it is tried again once the
// file changes.
TEST_F(SchedulerTest, ARawThatCannotBeDevelopedCostsItsOriginalOneReadUntilItChanges) {
  const Bytes whole = raw_file(RawFormat::dng, {.tile_edge = 128});
  const ByteView cut = ByteView(whole).first(ByteView(whole).text().rfind("\xFF\xD8\xFF\xC4"));
  must(queue.submit(photo("raw", cut, OriginalKind::raw)));
  ASSERT_TRUE(must(drain().at(0).result).upgrade_queued);

  std::size_t reads = 0;
  const files::Interceptor counting([&](const files::DiskCall& call) -> IoResult<void> {
    if (call.op == files::DiskOp::read && call.path() == temp / "photos/raw") ++reads;
    return {};
  });
  const PreviewKey developed{"raw", PreviewKind::full, PreviewVariant::raw};
  const auto develop = [&](const PreviewKey& key) {
    return must_fail(generate_pinned(store, key, temp.dir("photos"), "raw")).diagnostic;
  };
  const std::string why = develop(developed);
  EXPECT_GT(reads, 0U);
  reads = 0;
  EXPECT_EQ(develop(developed), why);
  EXPECT_EQ(develop(developed.as(PreviewKind::thumb)), why);
  EXPECT_EQ(must_fail(upgrade().at(0).result).kind, Kind::preview);
  EXPECT_EQ(reads, 0U);

  temp.write("photos/raw", whole);
  must(generate_pinned(store, developed, temp.dir("photos"), "raw"));
  EXPECT_GT(reads, 0U);
}

TEST_F(SchedulerTest, UpgradesWaitForCullingToEnd) {
  give_first_preview_to_a_raw();
  culling.set_active(true);
  auto run = std::async(std::launch::async, [&] { return upgrade(); });
  EXPECT_EQ(run.wait_for(100ms), std::future_status::timeout);
  EXPECT_THAT(temp.files("previews/v4"),
              ElementsAre("jpeg/full/ra/raw.jpg", "sources/ra/raw", "upgrades.sqlite3"));

  culling.set_active(false);
  must(run.get().at(0).result);
  EXPECT_THAT(temp.files("previews/v4/raw"), ElementsAre("full/ra/raw.jpg", "thumb/ra/raw.jpg"));
  EXPECT_EQ(must(backlog.count()), 0U);
}

// Its first preview shows the file as it was, which the upgrade would set beside one of the file as
// it is now: both go, to be made again from it, and the application is told.
TEST_F(SchedulerTest, AnOfflineRootCostsNoAttemptAndAChangedOriginalHasItsPreviewsMadeAgain) {
  give_first_preview_to_a_raw();
  roots.remove_root_id(root_id);
  for (int run = 0; run < 4; ++run) EXPECT_EQ(must_fail(upgrade().at(0).result).kind, Kind::source);

  roots.install_root_id(root_id, temp.dir("photos"));
  photo("raw");
  EXPECT_EQ(must_fail(upgrade().at(0).result).kind, Kind::source_changed);
  EXPECT_THAT(changed, ElementsAre("raw"));
  EXPECT_THAT(temp.files("previews/v4"), ElementsAre("upgrades.sqlite3"));
  EXPECT_THAT(upgrade(), IsEmpty());
  EXPECT_EQ(must(pending_upgrade_count(store)), 0U);

  give_first_preview_to_a_raw();
  EXPECT_EQ(must(pending_upgrade_count(store)), 1U);
}

// The backlog is the installation's, and a copy of the library queues nothing of its own: its
// original, copied without its times, is the same photo, which only its own stamp could call
// changed.
TEST_F(SchedulerTest, AnUpgradeInACopyOfTheLibraryWhoseOriginalCarriesOtherTimesDevelopsIt) {
  const PreviewStore first = store.for_catalog("first");
  const PreviewStore copy = store.for_catalog("copy");
  must(queue.submit(photo("raw", raw_file(RawFormat::dng), OriginalKind::raw)));
  ASSERT_TRUE(must(queue.drain(first, backlog, 1, {}).at(0).result).upgrade_queued);
  const Path original = temp / "photos/raw";
  std::filesystem::last_write_time(original, std::filesystem::last_write_time(original) - 1h);

  must(must(run_upgrades_observed(backlog, copy, roots, belongs, culling, {})).at(0).result);
  EXPECT_THAT(changed, IsEmpty());
  EXPECT_THAT(temp.files("previews/v4/raw"), ElementsAre("full/ra/raw.jpg", "thumb/ra/raw.jpg"));
  EXPECT_TRUE(first.has({"raw", PreviewKind::full})) << "the first library's preview stays";
}

TEST_F(SchedulerTest, ARemovedPhotoLeavesTheBacklog) {
  give_first_preview_to_a_raw();
  is_catalogued = false;
  must(upgrade().at(0).result);
  EXPECT_EQ(must(backlog.count()), 0U);
  EXPECT_THAT(temp.files("previews/v4/raw"), IsEmpty());
}

TEST_F(SchedulerTest, AnOldBacklogIsUpgradedAndPagedAndANewerOneRefused) {
  must(backlog_db().execute_batch(R"(
      DROP TABLE pending_upgrade; PRAGMA user_version = 0;
      CREATE TABLE pending_upgrade (uid TEXT PRIMARY KEY, root_id, relative_path, source_bytes,
                                    modified_seconds, modified_nanos);
      WITH RECURSIVE n(i) AS (VALUES (1) UNION ALL SELECT i + 1 FROM n WHERE i < 300)
      INSERT INTO pending_upgrade SELECT 'u' || i, 99, 'a.nef', 1, 2, 3 FROM n;)"));
  EXPECT_EQ(must(backlog.pending_after(0)).size(), 256U);
  EXPECT_EQ(upgrade().size(), 300U);

  must(backlog.complete({.uid = "u1", .identity = {1, {2, 4}}}));
  EXPECT_EQ(must(backlog.remove_uids(std::vector<std::string>{"u1", "absent", "u2"})), 2U);
  EXPECT_EQ(must_fail(backlog.enqueue({1, "ab", "a.nef", {1ULL << 63}})).kind,
            Kind::identity_out_of_range);

  must(backlog_db().execute_batch("PRAGMA user_version = 2"));
  EXPECT_EQ(must_fail(UpgradeBacklog::open(store)).kind, Kind::database);
}

}  // namespace
}  // namespace vorlen::preview
