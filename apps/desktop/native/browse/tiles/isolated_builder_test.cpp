#include "native/browse/tiles/isolated_builder.h"

#include <gmock/gmock.h>

#include <future>

#include "native/platform/process.h"
#include "preview/gates/decode_permit.h"
#include "testing/fake_clock.h"
#include "testing/hanging_drive.h"
#include "testing/must.h"
#include "testing/photo_files.h"
#include "testing/temp_dir.h"
#include "testing/tiff_builder.h"

namespace vorlen::tile_protocol {
namespace {

using namespace std::chrono_literals;
using namespace vorlen::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = preview::TileError::Kind;

struct IsolatedBuilderTest : ::testing::Test {
  IsolatedBuilderTest() {
    platform::prepare_process();
    temp.write("photos/a.jpg", jpeg_file());
    use_real_worker();
  }

  // The store's folder is $2.
  void use_script(const std::string& script) const {
    const Path path = temp.write("worker", "#!/bin/sh\n" + script + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  void use_real_worker() const {
    const Path driver = must(files::canonical("/proc/self/exe")).replace_filename("vorlen-driver");
    use_script("exec '" + driver.native() + "' \"$@\"");
  }

  files::RootHandle photos() {
    if (!photo_root) photo_root = std::make_shared<const files::Dir>(temp.dir("photos"));
    return photo_root;
  }
  preview::TileResult<void> build(IsolatedBuilder& with, const CancellationToken& cancel = {}) {
    return with.generate(store, "ab", {photos(), "a.jpg"}, cancel);
  }
  Kind failure() { return must_fail(build(builder)).kind; }

  TempDir temp;
  files::RootHandle photo_root;
  FakeClock clock;
  preview::TileStore store{temp / "tiles"};
  IsolatedBuilder builder{{temp / "worker"}, clock};
};

// The one thread that builds tiles must not stay with a drive that has stopped answering.
TEST_F(IsolatedBuilderTest, AnOriginalOnADriveThatHangsIsGivenUpOn) {
  (void)photos();  // Opened while its drive still answered.
  const HangingDrive drive(temp / "photos", HangingDrive::Reach::every_call);
  EXPECT_EQ(failure(), Kind::source_not_answering);
}

// A zoom that the user stepped away from leaves the one thread to the zoom that they want.
TEST_F(IsolatedBuilderTest, ABuildCalledOffStopsWaitingForItsDriveAtOnce) {
  (void)photos();
  const HangingDrive drive(temp / "photos", HangingDrive::Reach::every_call);
  const CancellationToken cancel;
  std::future<preview::TileResult<void>> built =
      std::async(std::launch::async, [&] { return build(builder, cancel); });
  drive.wait_for_victim();
  cancel.cancel();
  ASSERT_EQ(built.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(must_fail(built.get()).kind, Kind::cancelled);
}

// A zoom stepped away from on a slow share leaves its read going: the next zoom of that photo takes
// what it read rather than reading the original again from its beginning.
TEST_F(IsolatedBuilderTest, AReadThatABuildStoppedWaitingForIsKeptForTheNext) {
  (void)photos();
  HangingDrive drive(temp / "photos", HangingDrive::Reach::every_call);
  const CancellationToken cancel;
  std::future<preview::TileResult<void>> built =
      std::async(std::launch::async, [&] { return build(builder, cancel); });
  drive.wait_for_victim();
  cancel.cancel();
  EXPECT_EQ(must_fail(built.get()).kind, Kind::cancelled);

  drive.answer();
  while (files::drive_of(*photos())->calls_under_way() > 0) std::this_thread::yield();
  std::filesystem::remove(temp / "photos/a.jpg");  // Read once, and never again.
  must(build(builder));
}

// An original whose stamps changed is judged by what the catalog knows of its photo: a catalog that
// is busy meanwhile is not charged to the drive, whose call has ended, and the file is judged in a
// call of its own. Another photo under its name builds nothing.
TEST_F(IsolatedBuilderTest, TheCatalogIsAskedWithNoCallToTheDriveUnderWay) {
  const files::DriveRef drive = files::drive_of(*photos());
  for (const bool is_the_photo : {true, false}) {
    std::promise<void> asked;
    std::promise<void> catalog_free;
    std::shared_future<void> freed = catalog_free.get_future().share();
    std::atomic<int> judged = 0;
    TileOriginal original{photos(), "a.jpg", false, [&](const files::PinnedSource&) {
                            return OriginalLook{.ask_catalog = [&, freed]() -> OriginalJudge {
                              asked.set_value();
                              freed.wait();
                              return [&, is_the_photo](const files::PinnedSource&) {
                                ++judged;
                                return is_the_photo;
                              };
                            }};
                          }};
    std::future<preview::TileResult<void>> built =
        std::async(std::launch::async, [&] { return builder.generate(store, "ab", original, {}); });
    asked.get_future().wait();
    EXPECT_EQ(drive->calls_under_way(), 0u);
    catalog_free.set_value();
    const preview::TileResult<void> outcome = built.get();
    EXPECT_EQ(judged, 1);
    if (is_the_photo) {
      must(outcome);
    } else {
      EXPECT_EQ(must_fail(outcome).kind, Kind::source_unavailable);
    }
  }
}

// A read ahead of a build holds its caller for no read, also of an original whose stamps changed:
// the catalog is asked once the first read has ended, by the one who waits, and the original read
// again as the catalog judges it, in a read that the next build takes.
TEST_F(IsolatedBuilderTest, AReadAheadOfAChangedOriginalHandsItsSecondReadToItsCaller) {
  (void)photos();
  HangingDrive drive(temp / "photos", HangingDrive::Reach::every_call);
  int asked = 0;
  int judged = 0;
  const TileOriginal original{photos(), "a.jpg", false, [&](const files::PinnedSource&) {
                                return OriginalLook{.ask_catalog = [&]() -> OriginalJudge {
                                  ++asked;
                                  return [&](const files::PinnedSource&) { return ++judged > 0; };
                                }};
                              }};
  const std::optional<IsolatedBuilder::ReadUnderWay> first = builder.read_ahead(original, {});
  ASSERT_TRUE(first);
  drive.answer();
  EXPECT_EQ(first->wait({}), files::Drive::Ended::in_time);

  drive.hang();
  const std::optional<IsolatedBuilder::ReadUnderWay> question = builder.read_ahead(original, {});
  ASSERT_TRUE(question) << "the catalog's question would hold the caller";
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(question->wait({}), files::Drive::Ended::in_time);
  EXPECT_EQ(asked, 1);
  const std::optional<IsolatedBuilder::ReadUnderWay> judged_read = builder.read_ahead(original, {});
  ASSERT_TRUE(judged_read) << "the read as the catalog judged it would hold the caller";
  EXPECT_EQ(asked, 1);
  drive.answer();
  EXPECT_EQ(judged_read->wait({}), files::Drive::Ended::in_time);
  must(builder.generate(store, "ab", original, {}));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(judged, 1);
}

TEST_F(IsolatedBuilderTest, AWorkerThatMisbehavesCostsOneRequest) {
  const std::pair<const char*, Kind> cases[] = {
      {"mkdir -p $2/v4/ab/.tile-$$-0; touch $2/v4/ab/.tile-$$-0/a; printf A; kill -9 $$",
       Kind::worker},
      {"printf AA; exec sleep 100", Kind::worker},
      {"printf X; exec sleep 100", Kind::worker},
      {"exit 101", Kind::worker},
      {"exit 2", Kind::memory_budget},
      {"exit 3", Kind::cache},
  };
  temp.write("tiles/v4/ab/.tile-0-0/anothers", "x");
  for (const auto& [script, kind] : cases) {
    use_script(script);
    EXPECT_EQ(failure(), kind) << script;
  }
  EXPECT_THAT(temp.files("tiles"), ElementsAre("v4/ab/.tile-0-0/anothers"));

  use_real_worker();
  must(build(builder));
  EXPECT_EQ(must(must(store.cached_descriptor("ab"))).size, (preview::Size{96, 64}));
}

TEST_F(IsolatedBuilderTest, AHangingWorkerIsEndedAndGivesBackTheDecodeTurn) {
  use_script("printf A; exec sleep 1000");
  IsolatedBuilder impatient({temp / "worker", 200ms}, clock);
  EXPECT_EQ(must_fail(build(impatient)).kind, Kind::timeout);

  const CancellationToken cancel;
  auto cancelled = std::async(std::launch::async, [&] { return build(builder, cancel); });
  EXPECT_EQ(cancelled.wait_for(100ms), std::future_status::timeout);
  cancel.cancel();
  EXPECT_EQ(must_fail(cancelled.get()).kind, Kind::cancelled);

  use_real_worker();
  must(build(builder));
}

TEST_F(IsolatedBuilderTest, AWorkerDecodesOnlyInItsTurn) {
  std::optional<preview::DecodePermit> turn = must(preview::DecodePermit::acquire_until({}));
  auto built = std::async(std::launch::async, [&] { return build(builder); });
  EXPECT_EQ(built.wait_for(300ms), std::future_status::timeout);
  EXPECT_FALSE(temp.exists("tiles"));
  turn.reset();
  must(built.get());
}

TEST_F(IsolatedBuilderTest, BacksOffAfterFaultsUntilABuildSucceeds) {
  std::vector<Duration> waits;
  const auto note_wait = [&] {
    const Instant start = clock.now();
    (void)build(builder);
    waits.push_back(clock.now() - start);
  };
  use_script("exit 1");
  for (int i = 0; i < 6; ++i) note_wait();
  use_real_worker();
  note_wait();
  use_script("exit 1");
  for (int i = 0; i < 2; ++i) note_wait();
  EXPECT_THAT(waits, ElementsAre(0s, 500ms, 1s, 2s, 4s, 8s, 8s, 0s, 500ms));
}

TEST_F(IsolatedBuilderTest, StartsNoWorkerForASourceThatIsBoundToFail) {
  temp.write("photos/a.jpg", "\xFF\xD8 no picture");
  EXPECT_EQ(failure(), Kind::decode_failed);
  use_script("touch $2.started");
  EXPECT_EQ(failure(), Kind::decode_failed);

  std::filesystem::resize_file(temp / "photos/a.jpg", preview::max_tile_source_bytes + 1);
  EXPECT_EQ(failure(), Kind::memory_budget);
  std::filesystem::remove(temp / "photos/a.jpg");
  EXPECT_EQ(failure(), Kind::source_unavailable);

  // Nor is an embedded JPEG too large to send, however the RAW file declares it.
  TiffBuilder tiff;
  const std::uint32_t declared = preview::max_tile_source_bytes + 1;
  const std::uint32_t at = 4096;
  const std::uint32_t first = tiff.add_directory(
      {TiffField::longs(preview::tiff::tag::jpeg_offset, {at}), TiffField::longs(514, {declared})});
  Bytes raw = tiff.finish(first);
  raw.resize(at);
  const Bytes picture = jpeg_file();  // Whole, and followed by what the file declares too.
  raw.insert(raw.end(), picture.begin(), picture.end());
  temp.write("photos/b.NEF", raw);
  std::filesystem::resize_file(temp / "photos/b.NEF", at + declared);
  EXPECT_EQ(must_fail(builder.generate(store, "ab", {photos(), "b.NEF", true}, {})).kind,
            Kind::memory_budget);
  EXPECT_FALSE(temp.exists("tiles.started"));
}

TEST_F(IsolatedBuilderTest, TheWorkerRefusesAHugeDeclaredSourceAndSaysWhy) {
  const Bytes header = wire::Header{.source_bytes = 1ULL << 40}.encode();
  auto worker = must(platform::ChildProcess::spawn(temp / "worker",
                                                   {std::string(wire::flag), store.root(), "ab"}));
  worker.send(header);
  std::string said;
  while (!worker.status()) said += worker.exchange(10ms).errors;
  said += worker.exchange(0ms).errors;

  EXPECT_EQ(worker.status()->code, 2);
  EXPECT_EQ(said, "vorlen-worker-diag v1 reason=memory_budget step=unknown kind=unknown\n");
}

}  // namespace
}  // namespace vorlen::tile_protocol
