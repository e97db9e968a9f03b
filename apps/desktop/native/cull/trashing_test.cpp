#include "native/cull/trashing.h"

#include <gmock/gmock.h>

#include <latch>
#include <thread>

#include "catalog/store/open.h"
#include "testing/fake_clock.h"
#include "testing/test_catalog.h"

namespace vorlen::cull {
namespace {

using namespace std::chrono_literals;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Field;
using testing::must;

// A fake clock; once paced, its sleeps take a little real time too, so that another thread that
// waits for it to reach a time sees that time come.
class PacedClock final : public Clock {
 public:
  Instant now() const override { return fake_.now(); }
  std::int64_t unix_millis() const override { return fake_.unix_millis(); }
  void sleep_for(Duration duration) const override {
    fake_.advance(duration);
    if (paced) std::this_thread::sleep_for(1ms);
  }

  std::atomic<bool> paced = false;

 private:
  testing::FakeClock fake_;
};

// Takes each file away, noting whether the catalog could be reached meanwhile.
struct NotingTrash : catalog::TrashMover {
  explicit NotingTrash(library::CatalogState& catalog) : catalog(catalog) {}

  std::optional<catalog::Drive> drive(const Path&) const override {
    return catalog::Drive{"disk", "Disk"};
  }
  catalog::TrashSupport support(const Path&) const override {
    return catalog::TrashSupport::supported;
  }
  IoResult<void> move_to_trash(const Path& file) const override {
    before_move();
    catalog_was_free.push_back(catalog.try_open_reader().has_value());
    std::filesystem::remove(file);
    after_move();
    return {};
  }

  library::CatalogState& catalog;
  mutable std::vector<bool> catalog_was_free;
  std::function<void()> before_move = [] {};
  std::function<void()> after_move = [] {};
};

struct Trashing : ::testing::Test {
  // A library with the pair "a.CR3" and "a.jpg", and the photo "b.jpg", whose files are in
  // "<name> photos".
  void open(const std::string& name) {
    catalog::CatalogConnection db = testing::create_library(temp / name);
    const testing::CatalogRows rows(db, temp / (name + " photos"));
    for (const char* file : {"a.CR3", "a.jpg", "b.jpg"}) {
      temp.write(name + " photos/" + file, "12345");
      rows.add_photo({file});
    }
    rows.pair(1, 2);
    catalog.let_go(catalog.replace(std::move(db)));
  }
  catalog::TrashOutcome trash() {
    const auto no_check = [](sqlite::Connection&) { return catalog::Edited<void>(); };
    return must(trash_photos(catalog, std::vector<catalog::ImageId>{1, 2, 3}, shared_mover,
                             no_check))
        .outcome;
  }
  // What the library `name` lists once it has opened again, which finishes what a move left to it.
  std::string listed_once_opened(const std::string& name) {
    const auto lease =
        must(catalog::CatalogLease::acquire(temp / name, {"app.vorlen.tests", "test"}));
    catalog::CatalogConnection db = must(catalog::open_catalog_leased(lease));
    must(catalog::finish_cut_off_trash(db));
    return must(db.one<std::string>("SELECT group_concat(filename) FROM images"));
  }
  std::int64_t photos() {
    return must(must(catalog.open_reader())->one<std::int64_t>("SELECT COUNT(*) FROM images"));
  }

  testing::TempDir temp;
  PacedClock clock;
  library::CatalogState catalog{clock};
  std::shared_ptr<NotingTrash> shared_mover = std::make_shared<NotingTrash>(catalog);
  NotingTrash& mover = *shared_mover;
};

TEST_F(Trashing, NoFileMovesWhileTheCatalogIsLocked) {
  open("a");
  const catalog::TrashOutcome outcome = trash();
  EXPECT_THAT(mover.catalog_was_free, ElementsAre(true, true, true));
  EXPECT_EQ(outcome.removed.size(), 3);
  EXPECT_EQ(photos(), 0);
}

// Left between the RAW and the JPEG of a pair, the trash finishes the pair and begins no other.
// The pair's rows leave its library as it opens again, since no connection of it is kept.
TEST_F(Trashing, ATrashStopsInTheLibraryThatIsLeftAndTouchesNoOther) {
  open("a");
  mover.after_move = [&] {
    open("b");
    mover.after_move = [] {};
  };
  const catalog::TrashOutcome outcome = trash();
  EXPECT_TRUE(outcome.stopped);
  EXPECT_THAT(outcome.photos.at(0).files,
              Each(Field(&catalog::TrashFileResult::moved_to_trash, true)));
  EXPECT_FALSE(outcome.photos.at(1).removed_from_catalog);
  EXPECT_EQ(photos(), 3);
  EXPECT_THAT(temp.files("b photos"), ElementsAre("a.CR3", "a.jpg", "b.jpg"));

  // The pair whose files went leaves its library too; the other is there, file and all.
  EXPECT_THAT(temp.files("a photos"), ElementsAre("b.jpg"));
  EXPECT_EQ(listed_once_opened("a"), "b.jpg");
}

TEST_F(Trashing, AQuitBetweenTheFilesOfAPairLetsThePairGoWhole) {
  open("a");
  mover.after_move = [&] {
    catalog.quit();
    mover.after_move = [] {};
  };
  const catalog::TrashOutcome outcome = trash();
  EXPECT_TRUE(outcome.stopped);
  EXPECT_FALSE(outcome.photos.at(1).removed_from_catalog);
  EXPECT_THAT(temp.files("a photos"), ElementsAre("b.jpg"));
  EXPECT_EQ(listed_once_opened("a"), "b.jpg");
}

// A quit from another thread, once the RAW of the pair has gone and while its drive takes
// `jpeg_takes` to move the JPEG. Answers what the folder held when the quit ended, and how long it
// waited.
struct QuitSeen {
  std::vector<std::string> files;
  Duration waited;
};

QuitSeen quit_while_the_jpeg_takes(Trashing& test, Duration jpeg_takes) {
  test.open("a");
  test.clock.paced = true;
  std::latch raw_gone(1);
  std::atomic<bool> quit_ended = false;
  int moves = 0;
  test.mover.before_move = [&] {
    if (++moves != 2) return;
    raw_gone.count_down();
    const Instant answered = test.clock.now() + jpeg_takes;
    while (test.clock.now() < answered && !quit_ended) std::this_thread::sleep_for(100us);
  };
  std::thread trashing([&] { test.trash(); });
  raw_gone.wait();
  const Instant began = test.clock.now();
  test.catalog.quit();
  QuitSeen seen{test.temp.files("a photos"), test.clock.now() - began};
  quit_ended = true;
  trashing.join();
  return seen;
}

// Past the three seconds that it gives every connection, a quit waits for the photo in hand for as
// long as its drive answers, and no longer than ten seconds after the drive last did.
TEST_F(Trashing, AQuitWaitsForThePhotoInHandWhileItsDriveAnswers) {
  const QuitSeen slow = quit_while_the_jpeg_takes(*this, 5s);
  EXPECT_THAT(slow.files, ElementsAre("b.jpg"));
  EXPECT_GE(slow.waited, 5s);
  EXPECT_LT(slow.waited, 10s);
  EXPECT_EQ(listed_once_opened("a"), "b.jpg");
}

TEST_F(Trashing, AQuitDoesNotWaitForeverForADriveThatNeverAnswers) {
  const QuitSeen stuck = quit_while_the_jpeg_takes(*this, std::chrono::hours(1));
  EXPECT_THAT(stuck.files, ElementsAre("a.jpg", "b.jpg"));
  EXPECT_GE(stuck.waited, 10s);
  EXPECT_LT(stuck.waited, 11s);
}

}  // namespace
}  // namespace vorlen::cull
