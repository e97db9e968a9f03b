#include "catalog/store/wal_checkpointer.h"

#include <gmock/gmock.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "testing/power_cut.h"
#include "testing/test_catalog.h"

namespace vorlen::catalog {
namespace {

using namespace std::chrono_literals;
using testing::must;

constexpr int photos = 200;
constexpr int threshold = 200;

struct WalCheckpoints : ::testing::Test {
  // Made before the catalog opens, so that every connection goes through it.
  testing::PowerCut power;
  testing::TempDir temp;
  std::optional<CatalogConnection> writer = testing::create_library(temp / "library");

  WalCheckpoints() {
    const testing::CatalogRows rows(*writer);
    for (int i = 0; i < photos; ++i) rows.add_photo();
    must(writer->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"));
  }

  // What a cull decision writes, each time a change.
  void decide(int run) {
    must(writer->execute("UPDATE images SET cull = ?1 WHERE id = ?2", run / photos % 2 + 1,
                         run % photos + 1));
  }
  Path catalog_file() const { return temp.path() / "library" / catalog_file_name; }
  // The longest the log has been: its file keeps its length when the log starts again.
  std::int64_t longest_log() {
    const auto page = must(writer->one<std::int64_t>("PRAGMA page_size"));
    constexpr std::int64_t header = 32;
    constexpr std::int64_t frame_header = 24;
    const auto bytes = std::filesystem::file_size(catalog_file().native() + "-wal");
    return (static_cast<std::int64_t>(bytes) - header) / (page + frame_header);
  }
  static bool wait_for(const std::function<bool()>& done) {
    for (int tries = 0; tries < 10'000 && !done(); ++tries) std::this_thread::sleep_for(1ms);
    return done();
  }
  // Whether every frame of the log is back in the catalog, as the log's index says: its header
  // holds the last frame, and the count of frames copied back follows the header's two copies.
  bool folded_back_whole() const {
    constexpr std::size_t last_frame_at = 16;
    constexpr std::size_t copied_back_at = 96;
    std::array<char, copied_back_at + sizeof(std::uint32_t)> head{};
    std::ifstream index(catalog_file().native() + "-shm", std::ios::binary);
    if (!index.read(head.data(), head.size())) return false;
    const auto word = [&](std::size_t at) {
      std::uint32_t value = 0;
      std::memcpy(&value, head.data() + at, sizeof value);
      return value;
    };
    return word(last_frame_at) == word(copied_back_at);
  }
  // Until a checkpoint after `seen` has ended and the log is folded back whole. One that began
  // where this thread paused within a burst folds back only the part before the pause, and is
  // followed by another for the rest, which a busy machine may start and end late.
  bool settled(const WalCheckpointer& checkpointer, std::uint64_t seen) const {
    return wait_for([&] { return checkpointer.checkpoints() > seen; }) &&
           wait_for([&] { return folded_back_whole(); });
  }
};

// Decisions come in bursts with pauses between them, in which the log is folded back.
TEST_F(WalCheckpoints, NoCommitWaitsForACheckpointYetTheLogIsFoldedBack) {
  constexpr auto quiet = 20ms;
  WalCheckpointer checkpointer =
      must(WalCheckpointer::start(*writer, {.wal_pages = 1'000'000, .quiet = quiet}));
  power.arm(temp.path(), 0);
  int run = 0;
  std::int64_t burst = 0;
  bool folded = true;
  for (int round = 0; round < 20; ++round) {
    for (const int end = run + 50; run < end;) decide(run++);
    if (round == 0) burst = longest_log();
    folded = folded && settled(checkpointer, checkpointer.checkpoints());
  }
  EXPECT_TRUE(folded) << "no checkpoint after a burst";
  // A commit that starts the log again syncs the log's new header, a block; only a checkpoint
  // syncs the catalog itself.
  EXPECT_EQ(power.syncs_on_this_thread(catalog_file()), 0) << "a commit waited for a checkpoint";
  EXPECT_GT(power.syncs(), 0) << "the checkpoints sync the catalog, elsewhere";
  EXPECT_LT(longest_log(), burst * 2) << "the log starts again after each burst";

  // Stopped, it lets go of the library, and the commits checkpoint the log themselves again.
  checkpointer.stop();
  EXPECT_EQ(writer->lease().use_count(), 1);
  for (const int end = run + 2'000; run < end;) decide(run++);
  EXPECT_GT(power.syncs_on_this_thread(catalog_file()), 0);
}

// A reader keeps every page written after it began in the log. Once it is done, the log must be
// folded back and start again while the decisions go on, even where the disk is so busy that many
// decisions come and readers begin again while one checkpoint waits for its sync.
TEST_F(WalCheckpoints, TheLogStaysBoundedBesideAReaderThatPinsItAgainAndAgain) {
  power.slow_sqlite_syncs(20ms);
  const WalCheckpointer checkpointer =
      must(WalCheckpointer::start(*writer, {.wal_pages = threshold, .quiet = 1h}));
  CatalogConnection reader = must(writer->open_reader());
  const auto read_for = [&](int decisions, int& run) {
    sqlite::Transaction reading = must(reader.begin_deferred());
    (void)must(reader.one<std::int64_t>("SELECT count(*) FROM images"));
    for (const int end = run + decisions; run < end;) decide(run++);
    must(reading.commit());
  };

  int run = 0;
  read_for(300, run);
  const std::int64_t pinned = longest_log();
  ASSERT_GT(pinned, threshold) << "the reader held the log back";
  for (int round = 0; round < 10; ++round) {
    read_for(300, run);
    for (const int end = run + 50; run < end;) decide(run++);
  }
  EXPECT_LT(longest_log(), pinned * 2 + threshold * 4);
  EXPECT_GT(checkpointer.checkpoints(), 0U) << "a long log is folded back with no pause";
}

TEST_F(WalCheckpoints, OneCheckpointerALibrary) {
  const WalCheckpointer first = must(WalCheckpointer::start(*writer));
  EXPECT_FALSE(WalCheckpointer::start(*writer));
}

}  // namespace
}  // namespace vorlen::catalog
