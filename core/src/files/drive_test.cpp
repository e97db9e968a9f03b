#include "files/drive.h"

#include <gtest/gtest.h>

#include <future>

#include "files/interceptor.h"
#include "testing/fake_clock.h"
#include "testing/must.h"
#include "testing/own_mount.h"
#include "testing/temp_dir.h"

namespace vorlen::files {
namespace {

using namespace std::chrono_literals;

Mount mount(std::uint64_t device, const char* at, std::uint64_t mount_id) {
  return {.device = "/dev/sdb1",
          .mount_point = at,
          .type = "exfat",
          .device_number = device,
          .mount_id = mount_id};
}

TEST(Drives, ADriveIsItsDeviceUntilItIsMountedAgain) {
  Drives all;
  std::vector<std::string> told;
  all.found.add([&](const DriveRef& drive) {
    told.push_back("found " + drive->mount().mount_point.native());
  });
  all.gone.add([&](const DriveRef& drive) {
    told.push_back("gone " + drive->mount().mount_point.native());
  });
  const MountTable first{{mount(1, "/", 20), mount(7, "/media/ann/CARD", 30)}};
  const DriveRef card = all.of("/media/ann/CARD/DCIM", first);
  EXPECT_EQ(all.of("/media/ann/CARD", first), card);
  EXPECT_NE(all.of("/home/ann", first), card);

  // Shown a second time elsewhere, it is the same device, with the same budget.
  const MountTable bound{
      {mount(1, "/", 20), mount(7, "/media/ann/CARD", 30), mount(7, "/mnt/c", 31)}};
  EXPECT_EQ(all.of("/mnt/c/DCIM", bound), card);

  // Pulled and put back: a mount of its own, even at the same place with the same number.
  const MountTable again{{mount(1, "/", 20), mount(7, "/media/ann/CARD", 40)}};
  const DriveRef back = all.of("/media/ann/CARD/DCIM", again);
  EXPECT_NE(back, card);
  EXPECT_EQ(all.of("/media/ann/CARD", again), back);
  // Pulled for good: a watcher of the table hears it without asking for the drive.
  all.refresh(MountTable{{mount(1, "/", 20)}});
  all.refresh(MountTable{});  // A table that tells nothing forgets nothing.
  EXPECT_EQ(told,
            (std::vector<std::string>{"found /media/ann/CARD", "found /", "gone /media/ann/CARD",
                                      "found /media/ann/CARD", "gone /media/ann/CARD"}));
}

TEST(Drives, AnOpenFolderIsOnTheDriveOfWhereItIs) {
  const testing::TempDir temp;
  const Dir folder = temp.dir("photos");
  Drives all;
  EXPECT_EQ(all.of(folder), all.of(temp / "photos"));
}

// A pulled disk is unmounted lazily: the system then gives the path of a folder still open on it
// from the top of its mount, which the table would place on the system's own drive.
TEST(Drives, AFolderOpenOnADriveUnmountedLazilyStaysOnThatDrive) {
  const testing::TempDir temp;
  (void)temp.dir("card");
  std::string why_not;
  std::optional<testing::OwnMount> card =
      testing::OwnMount::device("tmpfs", "tmpfs", temp / "card", why_not);
  if (!card) GTEST_SKIP() << "skipped, since it cannot mount a volume: " << why_not;
  const Dir photos = testing::must(Dir::create_all(temp / "card/DCIM"));
  const DriveRef on_card = drive_of(photos);
  const DriveRef system = drive_of(Path("/"));
  ASSERT_NE(on_card, system);

  card.reset();
  EXPECT_EQ(drive_of(photos), on_card);
  drives().refresh(read_mount_table());
  EXPECT_EQ(drive_of(photos), on_card) << "known by its mount once it has left the table";
  EXPECT_NE(drive_of(photos, "a.jpg"), system);
}

// A share that hung and was then unmounted lazily: the drive of what is still open on it is kept
// while a call to it hangs, though nobody else holds it, so that each further request is told at
// once rather than starting one more thread that never returns and waiting out its limit.
TEST(Drives, ADriveUnmountedLazilyIsKeptWhileACallToItHangs) {
  const testing::TempDir temp;
  (void)temp.dir("share");
  std::string why_not;
  std::optional<testing::OwnMount> share =
      testing::OwnMount::device("tmpfs", "tmpfs", temp / "share", why_not);
  if (!share) GTEST_SKIP() << "skipped, since it cannot mount a volume: " << why_not;
  const Dir photos = testing::must(Dir::create_all(temp / "share/DCIM"));
  std::promise<void> answer;
  const std::shared_future<void> answered = answer.get_future().share();
  const Interceptor hangs([&](const DiskCall& call) -> IoResult<void> {
    if (call.fd == photos.fd()) answered.wait();
    return {};
  });
  share.reset();
  drives().refresh(read_mount_table());

  const std::uint64_t ask = 10;
  std::uint64_t waited = 0;
  for (std::uint64_t i = 0; i < ask; ++i) {
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(drive_of(photos)->call(50ms, [&] { return photos.metadata().has_value(); }),
              std::nullopt);
    if (std::chrono::steady_clock::now() - began >= 50ms) ++waited;
  }
  EXPECT_EQ(waited, 1u) << "only the first request waits for the drive";
  EXPECT_EQ(drive_of(photos)->calls_under_way(), 1u) << "and only its call hangs";
  answer.set_value();
  while (drive_of(photos)->calls_under_way() > 0) std::this_thread::yield();
}

// A task that runs until it is let go.
struct Held {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Task task() {
    return [released = released] { released.wait(); };
  }
};

TEST(Drive, ACallPastItsLimitMakesTheDriveAnswerAtOnceUntilItEnds) {
  const Drive drive(Mount{});
  const Drive other(Mount{});
  Held held;
  EXPECT_EQ(drive.run(10ms, held.task()), Drive::Ended::not_answering);
  EXPECT_FALSE(drive.is_answering());

  // A caller who would wait no longer than the call has run already is told so at once.
  std::this_thread::sleep_for(100ms);
  bool ran = false;
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(drive.run(50ms, [&] { ran = true; }), Drive::Ended::not_answering);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 40ms);
  EXPECT_FALSE(ran) << "no thread is started for a drive that does not answer";
  EXPECT_EQ(drive.calls_under_way(), 1u);
  EXPECT_EQ(other.call(1min, [] { return 5; }), 5) << "another drive answers as before";

  held.release.set_value();
  while (drive.calls_under_way() > 0) std::this_thread::yield();
  EXPECT_TRUE(drive.is_answering());
  EXPECT_EQ(drive.call(1min, [] { return 7; }), 7);
}

TEST(Drive, ADriveThatWakesSlowlyIsWaitedForByThePatientWhoeverGaveUpFirst) {
  // A disk that spins up: every call that comes before it is awake ends once it is, 1 s on.
  const Drive drive(Mount{});
  const auto awake = std::chrono::steady_clock::now() + 1s;
  const auto call = [awake] {
    std::this_thread::sleep_until(awake);
    return 7;
  };
  EXPECT_EQ(drive.call(500ms, call), std::nullopt) << "a quick look gives up";
  EXPECT_FALSE(drive.is_answering()) << "the look's call is past every limit under way";

  // A read with the patience for a disk's spin-up goes ahead, and while it waits the drive is one
  // that may still answer, for it and for any other caller.
  std::future<std::optional<int>> read =
      std::async(std::launch::async, [&] { return drive.call(10s, call); });
  while (drive.calls_under_way() < 2 &&
         read.wait_for(Duration::zero()) == std::future_status::timeout) {
    std::this_thread::yield();
  }
  EXPECT_TRUE(drive.is_answering());
  EXPECT_EQ(drive.call(10s, call), 7);
  EXPECT_EQ(read.get(), 7);
}

TEST(Drive, ACallerWhoCancelsStopsWaitingButTheCallKeepsItsPlace) {
  const Drive drive(Mount{});
  std::vector<Held> held(Drive::places);
  const CancellationToken cancel;
  std::future<Drive::Ended> first =
      std::async(std::launch::async, [&] { return drive.run(1min, held[0].task(), &cancel); });
  while (drive.calls_under_way() == 0) std::this_thread::yield();
  cancel.cancel();
  EXPECT_EQ(first.get(), Drive::Ended::cancelled);
  EXPECT_TRUE(drive.is_answering());

  // The places are the drive's own: once they are taken, a call waits for one within its limit.
  std::vector<std::jthread> others;
  for (std::size_t i = 1; i < Drive::places; ++i) {
    others.emplace_back(
        [&drive, task = held[i].task()]() mutable { (void)drive.run(1min, std::move(task)); });
  }
  while (drive.calls_under_way() < Drive::places) std::this_thread::yield();
  std::future<std::optional<int>> waiting =
      std::async(std::launch::async, [&] { return drive.call(1min, [] { return 3; }); });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  held[0].release.set_value();
  EXPECT_EQ(waiting.get(), 3);
  for (std::size_t i = 1; i < Drive::places; ++i) held[i].release.set_value();
}

// A call that gives its caller a step at a time: each step is a call to the system that returns,
// once the test lets it.
class Stepped {
 public:
  explicit Stepped(Path file) : file_(std::move(file)) {}

  Task task() {
    return [this] {
      while (true) {
        {
          auto steps = steps_.lock();
          steps.wait(changed_, [&] { return steps->allowed > steps->taken || steps->ended; });
          if (steps->allowed == steps->taken) return;
        }
        (void)stat_path(file_);
        ++steps_.lock()->taken;
        changed_.notify_all();
      }
    };
  }
  // Lets the call take one more step, and waits for it.
  void step() {
    auto steps = steps_.lock();
    ++steps->allowed;
    changed_.notify_all();
    steps.wait(changed_, [&] { return steps->taken == steps->allowed; });
  }
  void end() {
    steps_.lock()->ended = true;
    changed_.notify_all();
  }

 private:
  struct Steps {
    std::uint64_t allowed = 0;
    std::uint64_t taken = 0;
    bool ended = false;
  };
  Path file_;
  Guarded<Steps> steps_;
  std::condition_variable changed_;
};

// Whether `ended` is still being waited for: its waiter sees a clock that moved within a slice.
bool still_waits(const std::future<Drive::Ended>& ended) {
  return ended.wait_for(50ms) == std::future_status::timeout;
}

TEST(Drive, ACallIsJudgedByHowLongItHasGoneWithoutProgress) {
  const testing::TempDir temp;
  const Path file = temp.write("a.jpg", ByteView("x"));
  const testing::FakeClock clock;
  const Drive drive(Mount{}, clock);
  Stepped moving(file);
  Stepped stalled(file);
  std::future<Drive::Ended> slow =
      std::async(std::launch::async, [&] { return drive.run(1s, moving.task()); });
  std::future<Drive::Ended> stuck =
      std::async(std::launch::async, [&] { return drive.run(1s, stalled.task()); });
  while (drive.calls_under_way() < 2) std::this_thread::yield();

  // A share that gives a piece every 900 ms is waited for well past the limit.
  for (int piece = 0; piece < 3; ++piece) {
    clock.advance(900ms);
    moving.step();
  }
  EXPECT_TRUE(still_waits(slow)) << "2.7 s on, the call that moves is still waited for";
  EXPECT_EQ(stuck.get(), Drive::Ended::not_answering) << "the call that stalled is given up";
  EXPECT_TRUE(drive.is_answering()) << "while another moves, the drive answers";
  EXPECT_EQ(drive.call(1s, [] { return 7; }), 7);

  // Once nothing on it moves for longer than any caller would wait, it does not answer, and a
  // further call is told so at once, starting no thread.
  clock.advance(1100ms);
  EXPECT_EQ(slow.get(), Drive::Ended::not_answering);
  EXPECT_FALSE(drive.is_answering());
  bool ran = false;
  EXPECT_EQ(drive.run(1s, [&] { ran = true; }), Drive::Ended::not_answering);
  EXPECT_FALSE(ran);
  // A call that moves again makes the drive one that answers.
  moving.step();
  EXPECT_TRUE(drive.is_answering());
  moving.end();
  stalled.end();
  while (drive.calls_under_way() > 0) std::this_thread::yield();
}

TEST(Drive, AQuickLookTellsADriveThatIsSlowFromOneThatStopped) {
  const testing::TempDir temp;
  const Path file = temp.write("a.jpg", ByteView("x"));
  const testing::FakeClock clock;
  const auto look = [&](const Drive& drive, Stepped& call) {
    std::future<Drive::Ended> ended =
        std::async(std::launch::async, [&] { return drive.run(500ms, call.task()); });
    while (drive.calls_under_way() == 0) std::this_thread::yield();
    clock.advance(600ms);
    return ended.get();
  };

  // A share whose every call takes 2 s: its first look can't tell it from one that stopped, and
  // takes it for slow while its first answer may still come; once a late call has ended the drive's
  // pace is known, and the next look that gives up takes it for slow.
  const Drive slow(Mount{}, clock);
  Stepped first(file);
  EXPECT_EQ(look(slow, first), Drive::Ended::not_answering);
  EXPECT_FALSE(slow.has_shown_its_pace());
  EXPECT_TRUE(slow.answers_slowly(500ms)) << "a drive that has shown no pace yet was judged";
  EXPECT_FALSE(slow.answers_slowly(500ms, 500ms)) << "past waiting for its first answer";
  clock.advance(1400ms);
  first.step();
  first.end();
  while (slow.calls_under_way() > 0) std::this_thread::yield();
  Stepped second(file);
  EXPECT_EQ(look(slow, second), Drive::Ended::not_answering);
  EXPECT_TRUE(slow.answers_slowly(500ms));
  // Past its pace with nothing given, it is no longer slow but stopped.
  clock.advance(1500ms);
  EXPECT_FALSE(slow.answers_slowly(500ms));
  second.end();

  // A drive that answered at once until it stopped is not slow.
  const Drive quick(Mount{}, clock);
  EXPECT_EQ(quick.call(500ms, [&] { return stat_path(file).has_value(); }), true);
  Stepped hung(file);
  EXPECT_EQ(look(quick, hung), Drive::Ended::not_answering);
  EXPECT_FALSE(quick.answers_slowly(500ms));
  EXPECT_FALSE(quick.is_answering());
  hung.end();
  while (slow.calls_under_way() + quick.calls_under_way() > 0) std::this_thread::yield();
}

}  // namespace
}  // namespace vorlen::files
