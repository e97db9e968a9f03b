#include "native/browse/previews/image_protocol.h"

#include <fmt/core.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <future>
#include <set>
#include <thread>

#include "base/scope_exit.h"
#include "files/interceptor.h"
#include "files/paths.h"
#include "preview/scheduler/initial_queue.h"
#include "testing/fake_clock.h"
#include "testing/hanging_drive.h"
#include "testing/photo_files.h"
#include "testing/picture.h"
#include "testing/test_catalog.h"

namespace vorlen::image_protocol {
namespace {

using namespace vorlen::testing;
using platform::SchemeResponse;
using preview::PreviewKind;
using preview::Size;

// A library whose photos are on a drive that is not connected, but whose full previews are stored.
struct ImageProtocolTest : ::testing::Test {
  ImageProtocolTest() {
    catalog::CatalogConnection db = create_library(temp / "library");
    const CatalogRows rows(db, temp / "unplugged");
    for (const char* name : {"a.jpg", "b.jpg"}) photos.push_back(rows.add_photo({.path = name}));
    catalog.let_go(catalog.replace(std::move(db)));
    protocol.set_store_if_unset(temp / "previews");
    for (const Added& photo : photos) {
      must(
          protocol.store()->write({photo.uid, PreviewKind::full}, jpeg_file({.size = {600, 400}})));
    }
  }

  SchemeResponse get(const Added& photo, std::string_view size) {
    return ask(protocol, photo, size).get();
  }
  static std::future<SchemeResponse> ask(ImageProtocolState& protocol, const Added& photo,
                                         std::string_view size) {
    auto answered = std::make_shared<std::promise<SchemeResponse>>();
    const auto request = platform::SchemeRequest::from_url(
        fmt::format("vrn://localhost/preview/{}/{}/{}", photo.id, photo.uid, size));
    protocol.handle(request, scheme::Reply(
                                 [answered](SchemeResponse response) {
                                   answered->set_value(std::move(response));
                                 },
                                 scheme::Protocol::image));
    return answered->get_future();
  }
  // Photos in a root of their own, whose originals are there and have no previews yet.
  std::vector<Added> add_root_of(const Path& folder, int photo_count) {
    std::vector<Added> added;
    const auto writer = catalog.lock();
    const CatalogRows rows(**writer);
    const std::int64_t root = rows.add_root(temp / folder);
    for (int i = 0; i < photo_count; ++i) {
      const std::string name = fmt::format("{}.jpg", i);
      temp.write(folder / name, jpeg_file({.size = {600, 400}}));
      added.push_back(rows.add_photo({.path = name, .root_id = root}));
    }
    catalog.roots().install_root_id(root, must(files::Dir::open(temp / folder)));
    return added;
  }

  TempDir temp;
  std::vector<Added> photos;
  library::CatalogState catalog;
  ImageProtocolState protocol{catalog, system_clock()};
};

TEST_F(ImageProtocolTest, AThumbThatTheStoreRefusesIsShownFromTheFullPreviewAllTheSame) {
  const std::pair<const Added&, int> refusals[] = {{photos[0], ENOSPC}, {photos[1], EACCES}};
  for (const auto& [photo, refusal] : refusals) {
    const files::Interceptor refuse_thumbs([&](const files::DiskCall& call) -> IoResult<void> {
      if (call.op == files::DiskOp::create && call.path().native().contains("/thumb/")) {
        return fail(IoError::from_errno(refusal));
      }
      return {};
    });
    const SchemeResponse thumb = get(photo, "thumb");
    ASSERT_EQ(thumb.status, 200) << thumb.headers.at("x-vorlen-error");
    EXPECT_EQ(decoded(thumb.body).size(), (Size{256, 171}));
    EXPECT_FALSE(must(protocol.store()->read({photo.uid, PreviewKind::thumb})));
  }
}

// Without a word, every photo that has no preview kept would show none, and nobody would know why.
TEST_F(ImageProtocolTest, AFullDiskOfPreviewsIsToldOnceAndNamesTheStore) {
  const std::vector<Added> here = add_root_of("photos", 2);
  std::vector<Path> told;
  protocol.set_on_disk_full([&](const Path& store) { told.push_back(store); });
  const files::Interceptor full([&](const files::DiskCall& call) -> IoResult<void> {
    if (call.op == files::DiskOp::create && call.path().native().contains("/previews/")) {
      return fail(IoError::from_errno(ENOSPC));
    }
    return {};
  });
  for (const Added& photo : here) EXPECT_NE(get(photo, "full").status, 200);
  EXPECT_THAT(told, ::testing::ElementsAre(temp / "previews"));
}

// The reads of a share that has stopped answering never end: however many of its folders are
// asked for, they keep two of the three threads at most, and those only until their limit.
TEST_F(ImageProtocolTest, ALocalPhotoIsPreviewedWhileTwoFoldersOfOneShareHang) {
  std::vector<Added> hung = add_root_of("share/first", 3);
  std::ranges::move(add_root_of("share/second", 3), std::back_inserter(hung));
  const std::vector<Added> here = add_root_of("here", 1);

  std::optional<HangingDrive> share(std::in_place, temp / "share", HangingDrive::Reach::every_call);
  std::vector<std::future<SchemeResponse>> waiting;
  for (const Added& photo : hung) waiting.push_back(ask(protocol, photo, "full"));
  share->wait_for_victim();
  std::future<SchemeResponse> local = ask(protocol, here[0], "full");
  ASSERT_EQ(local.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(local.get().status, 200);

  // Past their limit the two reads leave their threads, and the share's other photos are told at
  // once that it does not answer.
  std::vector<int> statuses;
  for (std::future<SchemeResponse>& answer : waiting) statuses.push_back(answer.get().status);
  EXPECT_THAT(statuses, ::testing::Each(504));
  share.reset();
}

// Two shares that have stopped answering, two thumbs asked of each: each making waits on its
// drive's own thread rather than on one of the three that make previews, and a photo of the local
// disk is previewed meanwhile. Where the shares hang only once the files are open, on their reads,
// the four makings would hold the three permits of the previews made at once: a local making that
// waited for one inside its drive's call would outlive its limit, and the local disk would be
// taken for a drive that does not answer.
TEST_F(ImageProtocolTest, ALocalThumbIsMadeWhileTwoSharesHang) {
  for (const bool on_reads_only : {false, true}) {
    SCOPED_TRACE(on_reads_only ? "hung on their reads" : "hung on every call");
    const std::string round = on_reads_only ? "reads" : "calls";
    std::vector<Added> hung = add_root_of(round + "/first", 2);
    std::ranges::move(add_root_of(round + "/second", 2), std::back_inserter(hung));
    const std::vector<Added> here = add_root_of(round + "/here", 1);
    const Path first = temp / round / "first";
    const Path second = temp / round / "second";
    const files::MountTable system = files::read_mount_table();
    files::set_mount_source([&] {
      files::MountTable table = system;
      for (const Path& share : {first, second}) {
        table.mounts.push_back(
            {.device = "nas:" + share.native(), .mount_point = share, .type = "nfs"});
      }
      return table;
    });
    const ScopeExit restore([] { files::set_mount_source(nullptr); });
    // Owned by each held call, which outlives the test.
    struct Gate {
      std::promise<void> release;
      std::shared_future<void> released = release.get_future().share();
      std::atomic<int> held = 0;
    };
    const auto gate = std::make_shared<Gate>();
    const files::Interceptor hang(
        [gate, first, second, on_reads_only](const files::DiskCall& call) -> IoResult<void> {
          if (on_reads_only && call.op != files::DiskOp::read) return {};
          if (files::is_within(call.path(), first) || files::is_within(call.path(), second)) {
            const std::shared_ptr<Gate> kept = gate;
            ++kept->held;
            kept->released.wait();
          }
          return {};
        });

    std::vector<std::future<SchemeResponse>> waiting;
    for (const Added& photo : hung) waiting.push_back(ask(protocol, photo, "thumb"));
    while (gate->held < 3) std::this_thread::yield();
    std::future<SchemeResponse> local = ask(protocol, here[0], "thumb");
    const bool in_time = local.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(in_time);
    if (in_time) {
      EXPECT_EQ(local.get().status, 200);
    }
    for (std::future<SchemeResponse>& answer : waiting) EXPECT_EQ(answer.get().status, 504);
    EXPECT_TRUE(files::drives().of(temp / round / "here")->is_answering());
    gate->release.set_value();
    // The calls that were held are done with the shares before the look at their calls goes.
    for (const Path& share : {first, second}) {
      const files::DriveRef drive = files::drives().of(share);
      while (drive->calls_under_way() > 0) std::this_thread::yield();
    }
  }
}

// A folder that was let go while nobody read it is opened again through its drive when its photos
// are asked for, which on a share that does not answer takes the whole limit: the catalog is free
// meanwhile, and the photos are told that the drive does not answer, not that it is away.
TEST_F(ImageProtocolTest, DecisionsLandWhileALetGoFolderOfAShareOpensAgain) {
  std::optional<HangingDrive> share(std::in_place, temp / "share",
                                    HangingDrive::Reach::opened_by_whole_path, false);
  const std::vector<Added> away = add_root_of("share/photos", 2);
  const files::DriveRef drive = files::drives().of(temp / "share");
  ASSERT_EQ(catalog.roots().let_go_idle(Duration::zero(), drive), std::set{drive});
  share->hang();
  std::vector<std::future<SchemeResponse>> waiting;
  for (const Added& photo : away) waiting.push_back(ask(protocol, photo, "thumb"));
  share->wait_for_victim();

  for (const Added& photo : photos) {
    const auto began = std::chrono::steady_clock::now();
    {
      const auto writer = catalog.lock();
      must((*writer)->execute("UPDATE images SET cull = 1 WHERE id = ?1", photo.id));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(100));
  }
  for (std::future<SchemeResponse>& answer : waiting) {
    const SchemeResponse refused = answer.get();
    EXPECT_EQ(refused.status, 504);
    EXPECT_EQ(refused.headers.at("x-vorlen-error"), "drive_not_answering");
  }
  share.reset();
}

// Two thumbs of a let-go folder on a share that takes 1.8 s a call take neither of the two threads
// that serve previews while the folder opens again: a stored thumb asked beside them is there at
// once, and they are answered once the slow share has opened the folder.
TEST_F(ImageProtocolTest, AStoredThumbIsServedWhileALetGoFolderOfASlowShareOpensAgain) {
  const std::vector<Added> away = add_root_of("share/photos", 2);
  const Path share = temp / "share";
  const files::MountTable system = files::read_mount_table();
  files::set_mount_source([&] {
    files::MountTable table = system;
    table.mounts.push_back({.device = "nas:/photos", .mount_point = share, .type = "nfs"});
    return table;
  });
  const ScopeExit restore([] { files::set_mount_source(nullptr); });
  const files::DriveRef drive = files::drives().of(share);
  ASSERT_EQ(catalog.roots().let_go_idle(Duration::zero(), drive), std::set{drive});
  std::atomic<bool> is_slow = true;
  const files::Interceptor slow([share, &is_slow](const files::DiskCall& call) {
    if (is_slow && files::is_within(call.path(), share)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    }
    return IoResult<void>();
  });

  std::vector<std::future<SchemeResponse>> waiting;
  for (const Added& photo : away) waiting.push_back(ask(protocol, photo, "thumb"));
  while (drive->calls_under_way() == 0) std::this_thread::yield();
  const auto began = std::chrono::steady_clock::now();
  std::future<SchemeResponse> stored = ask(protocol, photos[0], "thumb");
  ASSERT_EQ(stored.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(100));
  EXPECT_EQ(stored.get().status, 200);
  for (std::future<SchemeResponse>& answer : waiting) EXPECT_EQ(answer.get().status, 200);
  while (drive->calls_under_way() > 0) std::this_thread::yield();

  // Let go again on a drive that answers at once, as an external disk does, it opens again for
  // the thumb that asks for it.
  is_slow = false;
  ASSERT_EQ(catalog.roots().let_go_idle(Duration::zero(), drive), std::set{drive});
  EXPECT_EQ(get(away[0], "thumb").status, 200);
}

// A first preview asks whether its photo is still wanted inside the call on its drive: that asks
// nothing of a catalog whose lock a long write holds, and the drive is not taken for one that
// does not answer.
TEST_F(ImageProtocolTest, AFirstPreviewIsKeptWhileTheCatalogsLockIsHeld) {
  const std::vector<Added> here = add_root_of("here", 1);
  std::int64_t root_id = 0;
  {
    const auto writer = catalog.lock();
    root_id =
        must((*writer)->one<std::int64_t>("SELECT root_id FROM images WHERE id = ?1", here[0].id));
  }
  preview::InitialQueue queue;
  must(queue.submit({here[0].uid, "0.jpg", catalog.roots(), root_id, preview::OriginalKind::other,
                     catalog.catalog_name()}));
  const preview::PreviewStore store = *protocol.store();
  const preview::UpgradeBacklog backlog = must(preview::UpgradeBacklog::open(store));

  std::promise<void> held;
  std::promise<void> release;
  std::thread writing([&] {
    const auto writer = catalog.lock();
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  const std::vector<preview::InitialOutcome> outcomes =
      queue.drain(store, backlog, 1, {}, std::chrono::seconds(1));
  release.set_value();
  writing.join();
  ASSERT_EQ(outcomes.size(), 1U) << "given up on as a drive that does not answer";
  must(outcomes[0].result);
  EXPECT_TRUE(store.has({here[0].uid, PreviewKind::full}));

  // Once it has left the catalog, nothing more is kept of it.
  protocol.forget_removed(std::vector{here[0].id}, std::vector{here[0].uid});
  EXPECT_EQ(must_fail(store.write({here[0].uid, PreviewKind::thumb}, "x")).kind,
            preview::StoreError::Kind::removed);
}

// A share mounted inside a library folder holds the photos that lie on it: their hangs are its
// own, and the folder's photos on the disk around it are previewed meanwhile.
TEST_F(ImageProtocolTest, APhotoOfAShareMountedInsideItsFolderIsOnTheShare) {
  std::vector<Added> on_share;
  std::optional<Added> around;
  {
    const auto writer = catalog.lock();
    const CatalogRows rows(**writer);
    const std::int64_t root = rows.add_root(temp / "here");
    for (const char* name : {"share/0.jpg", "share/1.jpg", "2.jpg"}) {
      temp.write(Path("here") / name, jpeg_file({.size = {600, 400}}));
      const Added photo = rows.add_photo({.path = name, .root_id = root});
      if (Path(name).has_parent_path()) {
        on_share.push_back(photo);
      } else {
        around = photo;
      }
    }
    catalog.roots().install_root_id(root, must(files::Dir::open(temp / "here")));
  }
  std::optional<HangingDrive> share(std::in_place, temp / "here/share",
                                    HangingDrive::Reach::every_call);
  std::vector<std::future<SchemeResponse>> waiting;
  for (const Added& photo : on_share) waiting.push_back(ask(protocol, photo, "thumb"));
  share->wait_for_victim();
  std::future<SchemeResponse> local = ask(protocol, *around, "thumb");
  ASSERT_EQ(local.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(local.get().status, 200);
  for (std::future<SchemeResponse>& answer : waiting) EXPECT_EQ(answer.get().status, 504);
  share.reset();
}

// Two photos hold the two generate threads that fetches from elsewhere may have; of the two that
// wait behind them, one leaves the screen and the other is still on it.
TEST_F(ImageProtocolTest, AQueuedPreviewWhosePhotoLeftTheScreenIsDroppedAndTheOthersAreMade) {
  const std::vector<Added> added = add_root_of("here", 5);
  const Added& left = added[3];
  const Added& shown = added[4];
  struct Held {
    bool let_go = false;
    int holding = 0;
    std::set<std::string> asked;
  };
  Guarded<Held> held;
  std::condition_variable changed;
  const auto let_go = [&] {
    held.lock()->let_go = true;
    changed.notify_all();
  };
  const ScopeExit let_go_at_the_end(let_go);  // Even when an assertion ends the test early.
  protocol.set_remote_previews([&](const preview::PreviewKey& key) {
    return std::optional<ImageProtocolState::RemoteFetch>([&, key](const auto&, const auto&) {
      auto state = held.lock();
      state->asked.insert(key.uid);
      ++state->holding;
      changed.notify_all();
      state.wait(changed, [&] { return state->let_go; });
      return std::optional<Bytes>();  // Not on the phone after all: made from its original.
    });
  });

  std::vector<std::future<SchemeResponse>> making;
  for (int i = 0; i < 2; ++i) making.push_back(ask(protocol, added[i], "full"));
  {
    auto state = held.lock();
    state.wait(changed, [&] { return state->holding == 2; });
  }
  std::future<SchemeResponse> dropped = ask(protocol, left, "full");
  making.push_back(ask(protocol, shown, "full"));
  const auto request_of = [](const Added& photo) {
    return PreviewRequest{photo.id, {photo.uid, PreviewKind::full}};
  };
  EXPECT_EQ(protocol.cancel(request_of(left)), 1u);
  // Ahead of the two that hold the threads.
  ASSERT_EQ(dropped.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  const SchemeResponse refused = dropped.get();
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.headers.at("x-vorlen-error"), "cancelled");

  let_go();
  for (std::future<SchemeResponse>& answer : making) EXPECT_EQ(answer.get().status, 200);
  EXPECT_FALSE(held.lock()->asked.contains(left.uid));
  EXPECT_FALSE(must(protocol.store()->read({left.uid, PreviewKind::full})));
}

// Phone photos whose previews the cloud holds, as a slow network does, take no more of the
// generate threads than a drive may, so a local photo's preview asked beside them is made at once;
// and one whose photo leaves the screen ends its fetch.
TEST_F(ImageProtocolTest,
       FetchesFromTheCloudLeaveAThreadForLocalPreviewsAndEndWhenTheirPhotoLeaves) {
  const std::vector<Added> phone = add_root_of("phone", 3);
  const Added local = add_root_of("here", 1).front();
  struct Held {
    bool let_go = false;
    int holding = 0;
    std::string first_held;  // The serve threads may queue them in any order.
    int ended_by_cancel = 0;
  };
  Guarded<Held> held;
  std::condition_variable changed;
  const auto let_go = [&] {
    held.lock()->let_go = true;
    changed.notify_all();
  };
  const ScopeExit let_go_at_the_end(let_go);
  protocol.set_remote_previews(
      [&](const preview::PreviewKey& key) -> std::optional<ImageProtocolState::RemoteFetch> {
        if (std::ranges::none_of(phone, [&](const Added& photo) { return photo.uid == key.uid; })) {
          return std::nullopt;
        }
        return [&, key](const auto&, const CancellationToken& cancel) {
          auto state = held.lock();
          ++state->holding;
          if (state->first_held.empty()) state->first_held = key.uid;
          changed.notify_all();
          // The token tells no condition variable, so it is looked at now and then.
          while (!state.wait_for(changed, std::chrono::milliseconds(10),
                                 [&] { return state->let_go || cancel.is_cancelled(); })) {}
          --state->holding;
          if (cancel.is_cancelled()) ++state->ended_by_cancel;
          changed.notify_all();
          return std::optional<Bytes>();
        };
      });

  std::vector<std::future<SchemeResponse>> fetching;
  for (const Added& photo : phone) fetching.push_back(ask(protocol, photo, "thumb"));
  {
    auto state = held.lock();
    ASSERT_TRUE(
        state.wait_for(changed, std::chrono::seconds(5), [&] { return state->holding == 2; }));
  }
  std::future<SchemeResponse> beside = ask(protocol, local, "thumb");
  ASSERT_EQ(beside.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(beside.get().status, 200);
  EXPECT_EQ(held.lock()->holding, 2);

  const std::string first_held = held.lock()->first_held;
  const auto left =
      static_cast<std::size_t>(std::ranges::find(phone, first_held, &Added::uid) - phone.begin());
  ASSERT_LT(left, phone.size());
  EXPECT_EQ(protocol.cancel({phone[left].id, {phone[left].uid, PreviewKind::thumb}}), 1u);
  ASSERT_EQ(fetching[left].wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const SchemeResponse cancelled = fetching[left].get();
  EXPECT_EQ(cancelled.status, 503);
  EXPECT_EQ(cancelled.headers.at("x-vorlen-error"), "cancelled");
  EXPECT_EQ(held.lock()->ended_by_cancel, 1);

  // The cloud had none of the others after all: they are made from their originals.
  let_go();
  for (std::size_t i = 0; i < fetching.size(); ++i) {
    if (i != left) {
      EXPECT_EQ(fetching[i].get().status, 200);
    }
  }
}

}  // namespace
}  // namespace vorlen::image_protocol
