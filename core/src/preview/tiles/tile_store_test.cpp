/*
 * Runs the tile store against real files in a temporary folder and checks both its answers and
 * what is left on disk. Most tests go through the fixture, whose helpers share the key "ab", so a
 * build in one line is what the next line reads. Damage, failing disk calls and ages are produced
 * from outside the store, by overwriting files, intercepting operations and setting times. The
 * last two tests need no disk: they check the size limits and the memory of failed decodes.
 */
#include "preview/tiles/tile_store.h"

#include <fmt/core.h>
#include <gmock/gmock.h>

#include "files/interceptor.h"
#include "preview/tiles/eviction.h"
#include "testing/must.h"
#include "testing/photo_files.h"
#include "testing/picture.h"
#include "testing/temp_dir.h"

namespace vorlen::preview {
namespace {

using namespace vorlen::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = TileError::Kind;

struct TileStoreTest : ::testing::Test {
  TileResult<Descriptor> build(ByteView source) { return store.ensure_from_bytes("ab", {source}); }
  RgbImage tile(TileAddress address) { return decoded(must(store.cached_tile("ab", address))); }
  Kind refusal(TileAddress address) { return must_fail(store.cached_tile("ab", address)).kind; }

  // A pyramid of 100 bytes.
  void add_pyramid(const std::string& key, std::int64_t last_use) {
    const Path folder = Path("tiles/v4") / key.substr(0, 2) / key;
    // Start and end markers around blanks are enough, since a cached tile is not decoded when it
    // is read. These 91 bytes and the 9 of the meta make 100.
    temp.write(folder / "0_0_0.jpg", "\xFF\xD8" + std::string(87, ' ') + "\xFF\xD9");
    must(must(files::open_path(temp.write(folder / "meta", "1 1 0 1 1"))).set_modified({last_use}));
  }

  TempDir temp;
  TileStore store{temp / "tiles"};
};

TEST_F(TileStoreTest, CutsAnUprightPyramid) {
  EXPECT_EQ(refusal({}), Kind::descriptor_required);
  const Descriptor built =
      must(build(jpeg_file({.size = {1025, 600}, .exif = {.orientation = 8}})));
  EXPECT_EQ(built, (Descriptor{{600, 1025}, {600, 1025}}));
  EXPECT_EQ(temp.read("tiles/v4/ab/ab/meta"), "600 1025 0 600 1025");
  // These bytes are no picture, so success shows that the existing pyramid was used.
  EXPECT_EQ(must(build("not decoded again")), built);

  // Tiles are 512 pixels wide and high. The last column holds 600 - 512 = 88 pixels and the last
  // row 1025 - 1024 = 1.
  EXPECT_EQ(tile({11, 1, 2}).size(), (Size{88, 1}));
  EXPECT_EQ(quadrants(tile({11, 1, 1})), "blue blue blue blue");
  EXPECT_EQ(tile({9, 0, 0}).size(), (Size{150, 257}));
  EXPECT_EQ(quadrants(tile({9, 0, 0})), "green white red blue");
  EXPECT_EQ(tile({0, 0, 0}).size(), (Size{1, 1}));
  // Level 11 is the top and has columns 0 and 1; level 10 is 300 by 513 and has rows 0 and 1. Each
  // address lies just past such an end, but for the last, which is far out.
  for (const TileAddress outside :
       {TileAddress{12, 0, 0}, {11, 2, 0}, {10, 0, 2}, {11, 1 << 23, 0}}) {
    EXPECT_EQ(refusal(outside), Kind::invalid_tile);
  }
  EXPECT_EQ(must_fail(store.ensure_from_bytes("../x", {})).kind, Kind::invalid_key);
}

TEST_F(TileStoreTest, DevelopsARawOrFallsBackOnALargeEmbeddedJpeg) {
  const auto undevelopable = [](Size preview) {
    Bytes file = raw_file(RawFormat::dng, {.preview = preview});
    const std::size_t compression = ByteView(file).text().find({"\3\1\3\0\1\0\0\0\1\0", 10});
    file[compression + 8] = 8;  // Deflated, which LibRaw reads only as floating point.
    return file;
  };
  // Uses a key of its own, so that no pyramid exists yet under "ab" for the builds below.
  EXPECT_EQ(must(store.ensure_from_bytes("whole", {raw_file(RawFormat::dng)})),
            (Descriptor{{384, 256}, {384, 256}}));
  EXPECT_EQ(must_fail(build(undevelopable({345, 230}))).kind, Kind::unsupported_raw);
  // One pixel more reaches nine tenths of 384. The failure just remembered for "ab" does not stop
  // this build, because the source differs.
  EXPECT_EQ(must(build(undevelopable({346, 230}))), (Descriptor{{346, 230}, {384, 256}, true}));
}

TEST_F(TileStoreTest, ADamagedPyramidIsRemovedSoThatItIsBuiltAgain) {
  const std::function<void()> damages[] = {
      [&] { temp.write("tiles/v4/ab/ab/meta", ""); },
      [&] { temp.write("tiles/v4/ab/ab/meta", "20000 20000 0 1 1"); },
      [&] { temp.write("tiles/v4/ab/ab/0_0_0.jpg", ""); },
      [&] { std::filesystem::remove(temp / "tiles/v4/ab/ab/0_0_0.jpg"); },
  };
  for (const auto& damage : damages) {
    // From the second round on, this also proves that a removed pyramid can be built again.
    must(build(jpeg_file()));
    EXPECT_EQ(tile({}).size(), (Size{1, 1}));
    damage();
    EXPECT_EQ(refusal({}), Kind::cache);
    // Damage to one tile or to the meta alone must take all the pyramid's files away.
    EXPECT_THAT(temp.files(), IsEmpty());
  }
}

TEST_F(TileStoreTest, AFailedBuildNamesItsStepAndLeavesNothing) {
  const std::pair<files::DiskOp, CacheStep> cases[] = {
      {files::DiskOp::write, CacheStep::tile_write},
      {files::DiskOp::sync, CacheStep::meta_write},
      {files::DiskOp::rename, CacheStep::rename}};
  // Only one kind of operation fails in each round, so the clean-up can still delete. The same
  // photo is used throughout, which works because a disk error is not remembered as a failed
  // decode.
  for (const auto& [op, step] : cases) {
    const files::Interceptor full_disk([&](const files::DiskCall& call) -> IoResult<void> {
      if (call.op == op) return fail(IoError::from_errno(ENOSPC));
      return {};
    });
    EXPECT_EQ(must_fail(build(jpeg_file())).step, step);
    EXPECT_THAT(temp.files(), IsEmpty());
  }
}

TEST_F(TileStoreTest, EvictsTheLeastRecentlyUsedAndWhatDoesNotBelong) {
  for (const auto& [key, last_use] :
       {std::pair{"built", 1}, {"open", 2}, {"read", 3}, {"old", 4}, {"new", 5}}) {
    add_pyramid(key, last_use);
  }
  for (const char* other : {"v3/ab/meta", "v4/stray", "v4/ne/stray", "v4/ne/.tile-1-0/a", "vx1"}) {
    temp.write(Path("tiles") / other, "x");
  }
  // Reading marks the pyramid as used now, which moves it from third oldest to the most recent.
  must(store.cached_tile("read", {}));
  KeyLocks in_use;
  const KeyLocks::Hold hold = in_use.lock("open");

  // The total is 501 bytes with the unfinished folder, which goes first and leaves 500. "built" is
  // spared and "open" is held, so "old" is next; that makes 400, which is within the budget, and
  // "new" and "read" stay.
  must(evict(store.root(), 400, "built", in_use));
  std::vector<std::string> left = temp.files("tiles");
  // Without the tiles, one meta stands for each pyramid that is left. "vx1" stays because it is
  // not a version name.
  std::erase_if(left, [](const std::string& path) { return path.ends_with(".jpg"); });
  EXPECT_THAT(left, ElementsAre("v4/bu/built/meta", "v4/ne/new/meta", "v4/op/open/meta",
                                "v4/re/read/meta", "vx1"));
}

TEST(TileSource, LargePicturesAreReducedOrRefused) {
  using enum SourceFormat;
  EXPECT_FALSE(must(needs_reduced_decode({12'000, 9'000}, jpeg)));
  // 196 million pixels at 10 bytes each are just over what the budget leaves.
  EXPECT_TRUE(must(needs_reduced_decode({14'000, 14'000}, jpeg)));
  EXPECT_EQ(must_fail(needs_reduced_decode({20'000, 10'001}, jpeg)).kind, Kind::memory_budget);
  EXPECT_FALSE(must(needs_reduced_decode({8'000, 6'000}, raw)));
  // 80 million pixels are too many at 30 bytes each but fit at the 11 of a half-size decode.
  EXPECT_TRUE(must(needs_reduced_decode({10'000, 8'000}, raw)));
  // 180 million pixels need 1.98 billion bytes even at 11 each, more than the 1.946 billion
  // available.
  EXPECT_EQ(must_fail(needs_reduced_decode({15'000, 12'000}, raw)).kind, Kind::memory_budget);
}

TEST(DecodeFailures, RemembersTheLastSourcesThatADecoderFailedOn) {
  DecodeFailures failures;
  const Hash256 source{1};
  // Makes 129 entries, one more than are kept, so "0" drops out and "1" becomes the oldest.
  for (int i = 0; i <= 128; ++i)
    failures.record(std::to_string(i), source, fail(Kind::decode_failed));
  // A timeout says nothing lasting about the source, so it clears the entry instead of renewing
  // it.
  failures.record("2", source, fail(Kind::timeout));

  EXPECT_TRUE(failures.recall("0", source));
  EXPECT_TRUE(failures.recall("2", source));
  EXPECT_FALSE(failures.recall("1", source));
  EXPECT_FALSE(failures.recall("1", source));
  // Asking with another source forgets the old failure, so the next line succeeds even with the
  // first source.
  EXPECT_TRUE(failures.recall("1", Hash256{2}));
  EXPECT_TRUE(failures.recall("1", source));
}

}  // namespace
}  // namespace vorlen::preview
