/*
 * Runs the preview store against a real temporary folder and checks both its answers and the exact
 * paths and text it leaves under previews/v4. The fixture's store names no catalog; for_catalog
 * derives stores on the same folder that keep stamps, verdicts and looks of their own. Disk
 * failures come from an interceptor, while photos that vanish, reports of a change and closed
 * catalogs come through callbacks given to the constructor. Because record text is compared
 * literally, a change of format or layout has to change these expectations too.
 */
#include <fmt/core.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>

#include "files/interceptor.h"
#include "files/paths.h"
#include "preview/codecs/raw.h"
#include "preview/store/generate.h"
#include "testing/must.h"
#include "testing/photo_files.h"
#include "testing/picture.h"
#include "testing/temp_dir.h"

namespace vorlen::preview {
namespace {

using namespace vorlen::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = StoreError::Kind;

// Members are built in this order, so temp must stay ahead of store, whose root lies inside it.
// The framework makes a new fixture for each test, which therefore starts without files.
struct PreviewStoreTest : ::testing::Test {
  TempDir temp;
  PreviewStore store{temp / "previews"};
  // The capital letter and the hyphen show that a uid goes into paths as it is: the folder is its
  // first two characters, Ab.
  const PreviewKey key{"Ab-x", PreviewKind::thumb};
};

TEST_F(PreviewStoreTest, KeepsEachPreviewInItsPlaceAndRefusesUnsafeUids) {
  // One uid is a single character, one has 129 characters and one would climb out of its folder.
  // Two characters are enough, as the later tests with "ab" show.
  for (const std::string& uid : {std::string("a"), std::string(129, 'a'), std::string("../ab")}) {
    EXPECT_EQ(must_fail(store.write({uid}, "x")).kind, Kind::invalid_uid);
    EXPECT_EQ(must_fail(store.read({uid})).kind, Kind::invalid_uid);
    EXPECT_EQ(must_fail(store.clear_failed_source(uid)).kind, Kind::invalid_uid);
  }
  // A preview that is not there is a success without a value, not an error. This is why a hit is
  // unwrapped twice below, once for the result and once for the optional.
  EXPECT_EQ(must(store.read(key)), std::nullopt);
  must(store.write(key, "old"));
  must(store.write(key, "new"));
  EXPECT_EQ(ByteView(must(must(store.read(key)))).text(), "new");
  // A single file after two writes shows that the second replaced the first and left no temporary
  // file behind.
  EXPECT_THAT(temp.files(), ElementsAre("previews/v4/jpeg/thumb/Ab/Ab-x.jpg"));
}

TEST_F(PreviewStoreTest, AWriteThatFailsLeavesTheOldPreviewAndNothingElse) {
  must(store.write(key, "old"));
  // The three steps by which new contents get to their place fail in turn. The old preview has to
  // survive each of them, since only a completed rename may replace it.
  for (const auto op : {files::DiskOp::write, files::DiskOp::sync, files::DiskOp::rename}) {
    // Made inside the loop, the interceptor ends with each pass, so a pass sees only its own
    // failing step and the cancelled write below meets a working disk.
    const files::Interceptor full_disk([&](const files::DiskCall& call) -> IoResult<void> {
      if (call.op == op) return fail(IoError::from_errno(ENOSPC));
      return {};
    });
    EXPECT_EQ(must_fail(store.write(key, "new")).diagnostic, "store_io(StorageFull)");
  }
  const CancellationToken cancelled;
  cancelled.cancel();
  EXPECT_EQ(must_fail(store.write(key, "new", cancelled)).kind, Kind::cancelled);
  EXPECT_EQ(temp.read(temp.files().at(0)), "old");
  // Counts temporary files as well: four writes have failed by now, and a leftover of one of them
  // would make it more than one.
  EXPECT_EQ(temp.files().size(), 1U);
}

TEST_F(PreviewStoreTest, LeavesNoPreviewOfAPhotoThatGoesDuringTheWrite) {
  // With 0 the photo is gone at the first question. With 1 the first answer is yes and the second
  // no, so a write that asked only once would succeed and leave a preview of a removed photo.
  for (int answers_alive : {0, 1}) {
    const PreviewStore watched(store.root(), [&](auto) { return answers_alive-- > 0; });
    EXPECT_EQ(must_fail(watched.write(key, "x")).kind, Kind::removed);
    EXPECT_THAT(temp.files(), IsEmpty());
  }
}

TEST_F(PreviewStoreTest, AFailureRecordMatchesOnlyTheSameOriginal) {
  must(store.record_failed_source("ab", {1000, {1'700'000'000, 5}}));
  // After the leading 1 come the length, the seconds and the fraction of the second, so {1000,
  // {1'700'000'000, 5}} ends in 1000:1700000000:5.
  EXPECT_EQ(temp.read("previews/v4/failures/ab/ab"), "1:1000:1700000000:5");
  EXPECT_TRUE(must(store.failed_source_matches("ab", {1000, {1'700'000'000, 5}})));
  // Length and seconds are equal here; a difference of one in the finest part of the time is
  // enough to make it another original.
  EXPECT_FALSE(must(store.failed_source_matches("ab", {1000, {1'700'000'000, 6}})));
  must(store.clear_failed_source("ab"));
  EXPECT_THAT(temp.files(), IsEmpty());
}

// A failure to develop holds for the same original and the same decoder, and says why again.
TEST_F(PreviewStoreTest, AFailureToDevelopHoldsForTheSameOriginalAndDecoder) {
  const files::ContentStamp original{1000, {1'700'000'000, 5}};
  must(store.record_failed_development("ab", original, "libraw_unpack(-6)"));
  EXPECT_EQ(store.failed_development("ab", original), "libraw_unpack(-6)");
  EXPECT_FALSE(store.failed_development("ab", {1000, {1'700'000'000, 6}}));
  // The two kinds of failure are kept in separate folders, failures and raw/failures, so recording
  // one must not answer for the other.
  EXPECT_FALSE(must(store.failed_source_matches("ab", original))) << "the quick preview's own";

  const std::string kept = temp.read("previews/v4/raw/failures/ab/ab");
  const std::string decoder(raw_decoder_version());
  // Three lines: the stamp of the original, the version of the decoder and the reason, each closed
  // by a newline.
  EXPECT_EQ(kept, fmt::format("1:1000:1700000000:5\n{}\nlibraw_unpack(-6)\n", decoder));
  // In turn: a record by another decoder, one whose last newline is missing and one without a
  // reason. None of them may hold a photo back from being developed again.
  for (const std::string& other :
       {fmt::format("1:1000:1700000000:5\nolder {}\nlibraw_unpack(-6)\n", decoder),
        kept.substr(0, kept.size() - 1), fmt::format("1:1000:1700000000:5\n{}\n", decoder)}) {
    temp.write("previews/v4/raw/failures/ab/ab", other);
    EXPECT_FALSE(store.failed_development("ab", original)) << other;
  }
  // The loop left a record that does not count in place, so a good one is written again before the
  // removal is tried.
  must(store.record_failed_development("ab", original, "libraw_unpack(-6)"));
  must(store.remove_photo("ab"));
  EXPECT_THAT(temp.files(), IsEmpty());
}

// A verdict holds only for the original that the previews' stamp names, and goes with the photo.
TEST_F(PreviewStoreTest, AVerdictHoldsOnlyForTheOriginalThePreviewsAreOf) {
  const files::ContentStamp original{1000, {1'700'000'000, 5}};
  must(store.record_verdict("ab", {original, true, true}));
  EXPECT_FALSE(store.verdict("ab")) << "kept without a stamp, as before stamps were";
  // The verdict was already on the disk; it begins to count only now that a stamp says which
  // original the previews are of.
  must(store.record_source("ab", original));
  const std::optional<PreviewVerdict> verdict = store.verdict("ab");
  ASSERT_TRUE(verdict);
  EXPECT_EQ(std::tuple(verdict->identity, verdict->wants_upgrade, verdict->damaged),
            std::tuple(original, true, true));
  // The first word is upgrade or final, damaged follows only when it is set, and the stamp closes
  // the line.
  EXPECT_EQ(temp.read("previews/v4/verdicts/ab/ab"), "upgrade damaged 1:1000:1700000000:5\n");
  must(store.record_verdict("ab", {original, false, false}));
  EXPECT_EQ(temp.read("previews/v4/verdicts/ab/ab"), "final 1:1000:1700000000:5\n");
  EXPECT_TRUE(store.verdict("ab"));

  // In turn: no closing newline, nothing after the first word, a stamp with a part that is no
  // number, and a word that is not known. A verdict is read in full or not at all.
  for (const char* cut : {"final 1:1000:1700000000:5", "final", "final 1:1000:x:5\n",
                          "final whole 1:1000:1700000000:5\n"}) {
    temp.write("previews/v4/verdicts/ab/ab", cut);
    EXPECT_FALSE(store.verdict("ab")) << cut;
  }
  // This record is well formed, but its stamp ends in 6 while the stamp kept for the previews ends
  // in 5.
  must(store.record_verdict("ab", {{1000, {1'700'000'000, 6}}, false}));
  EXPECT_FALSE(store.verdict("ab")) << "of another state of the original";
  must(store.remove_photo("ab"));
  EXPECT_THAT(temp.files(), IsEmpty());
}

// Copies of a library share their photos' uids, and so their previews; the originals of a copy
// may carry other times, as where a drive kept them to the second. Each catalog judges a change by
// what it saw of its own original.
TEST_F(PreviewStoreTest, EachCatalogTellsAChangeOnlyOfItsOwnOriginal) {
  const files::ContentStamp here{1000, {1'700'000'000, 5}};
  // Equal to the other stamp but for the fraction of the second, which is 0.
  const files::ContentStamp copied{1000, {1'700'000'000, 0}};
  const PreviewStore first = store.for_catalog("first");
  const PreviewStore copy = store.for_catalog("copy");
  must(store.record_source("ab", here));
  must(store.record_verdict("ab", {here, true}));
  EXPECT_FALSE(must(copy.source_changed("ab", copied))) << "kept before catalogs were told apart";
  EXPECT_TRUE(must(first.source_is("ab", here))) << "the previews are of a file with this stamp";
  // Until it has recorded a verdict of its own, a named catalog falls back on the one kept under
  // no name.
  EXPECT_TRUE(first.verdict("ab"));

  must(first.record_source("ab", here));
  must(copy.record_source("ab", copied));
  must(first.record_verdict("ab", {here, false}));
  // The line without a name comes first, then one line for each catalog with its name and a tab
  // ahead of the stamp. Recording for one catalog leaves the other lines as they are.
  EXPECT_EQ(temp.read("previews/v4/sources/ab/ab"),
            "1:1000:1700000000:5\nfirst\t1:1000:1700000000:5\ncopy\t1:1000:1700000000:0\n");
  EXPECT_FALSE(must(first.source_changed("ab", here)));
  EXPECT_FALSE(must(copy.source_changed("ab", copied)));
  // Both stamps stand in the file by now, but a catalog that has its own line is judged by that
  // line alone, so the other's stamp counts as a change.
  EXPECT_TRUE(must(first.source_changed("ab", copied)));
  EXPECT_TRUE(must(copy.source_changed("ab", here)));
  EXPECT_FALSE(must(copy.source_is("ab", here)));
  // Stops the test if there is no verdict, as the next line dereferences it.
  ASSERT_TRUE(first.verdict("ab"));
  EXPECT_FALSE(first.verdict("ab")->wants_upgrade) << "its own verdict before the older one";
  EXPECT_FALSE(copy.verdict("ab"))
      << "a verdict on the first's original says nothing of the copy's";

  // Ten newer names are enough to push the first one out, so the file does not grow with every
  // catalog that was ever opened. The exact limit is not pinned here.
  for (int opened = 0; opened < 10; ++opened) {
    must(store.for_catalog(fmt::format("opened {}", opened)).record_source("ab", here));
  }
  EXPECT_EQ(temp.read("previews/v4/sources/ab/ab").find("first"), std::string::npos)
      << "the catalogs seen longest ago make room";
  // Removing through the store without a name takes the records of the named catalogs along.
  must(store.remove_photo("ab"));
  EXPECT_THAT(temp.files(), IsEmpty());
}

// An original edited after previews were kept under no catalog's name, or under the name of a
// catalog since restored or moved, which is then named anew.
TEST_F(PreviewStoreTest, WithoutItsOwnStampACatalogTellsAChangeOfLength) {
  const files::ContentStamp kept{1000, {1'700'000'000, 5}};
  const files::ContentStamp copy_kept{1200, {1'700'000'000, 5}};
  const PreviewStore later = store.for_catalog("later");
  EXPECT_FALSE(must(later.source_changed("ab", kept))) << "nothing kept";
  must(store.record_source("ab", kept));
  struct Case {
    files::ContentStamp now;
    bool changed;
  };
  // Only the length counts for a catalog without a line: 999 seconds more at length 1000 is no
  // change, while 1001 is one. So is 1200, for as long as no line has that length.
  for (const auto& [now, changed] :
       {Case{{1000, {1'700'000'000, 0}}, false}, Case{{1000, {1'700'000'999, 5}}, false},
        Case{{1001, {1'700'000'000, 5}}, true}, Case{{1200, {1'700'000'000, 5}}, true}}) {
    EXPECT_EQ(must(later.source_changed("ab", now)), changed) << now.length;
  }
  // Adds a line of length 1200, which turns the last answer of the loop around: 1200 now matches a
  // line, and 1001 still matches none.
  must(store.for_catalog("copy").record_source("ab", copy_kept));
  EXPECT_FALSE(must(later.source_changed("ab", copy_kept))) << "a length that a line has";
  EXPECT_TRUE(must(later.source_changed("ab", {1001, {1'700'000'000, 5}})));
  must(later.record_source("ab", {1001, {1'700'000'000, 5}}));
  EXPECT_FALSE(must(later.source_changed("ab", {1001, {1'700'000'000, 5}})))
      << "its own line, once kept, is the one that tells";
}

TEST_F(PreviewStoreTest, WhatALookFoundIsKeptForEachCatalogAloneAndNotOnceCutShort) {
  const std::optional<files::SourceIdentity> previews = store.previews_identity();
  ASSERT_TRUE(previews);
  // Recording without a catalog succeeds but keeps nothing, so callers need not tell the two cases
  // apart.
  must(store.record_looked_over({5, {}, {}, previews}));
  EXPECT_EQ(store.looked_over(), std::nullopt) << "kept for no catalog in particular";
  const PreviewStore a = store.for_catalog("catalog-a");
  EXPECT_EQ(a.looked_over(), std::nullopt);
  must(a.record_looked_over({7, {3, 1}, {2}, previews}));
  EXPECT_EQ(a.looked_over(), (LookedOver{7, {3, 1}, {2}, previews}));
  EXPECT_EQ(store.for_catalog("catalog-b").looked_over(), std::nullopt);
  // A later look replaces the earlier one whole; its lists are not merged with those of before.
  must(a.record_looked_over({9, {}, {}, previews}));
  EXPECT_EQ(a.looked_over(), (LookedOver{9, {}, {}, previews}));

  const Path kept = "previews/v4/looked-over/ca/catalog-a";
  // The line that names the previews the look saw: device, node and time of birth, with 0 where no
  // time of birth is known.
  const std::string seen =
      fmt::format("p{}:{}:{}\n", previews->device, previews->node, previews->born.value_or(0));
  // The line with the single dot closes the record. Without it, a record cut off after a complete
  // line would pass for a whole one.
  EXPECT_EQ(temp.read(kept), "2:9\n" + seen + ".\n");
  // Among these are records without the closing dot, without the line for the previews or with
  // only two of its three parts, with letters where a number belongs, and with 1 in place of the
  // leading 2. Each reads as no look at all.
  for (const std::string& cut : std::vector<std::string>{
           "2:9\n" + seen + "4\n", "2:9\n" + seen + "4", std::string(), "2:x\n" + seen + ".\n",
           std::string("2:9\n.\n"), "2:9\n" + seen + "f\n.\n", "2:9\n" + seen + "fx\n.\n",
           "2:9\np1:2\n.\n", "1:9\n" + seen + ".\n", std::string("1:9\n.\n")}) {
    temp.write(kept, cut);
    EXPECT_EQ(a.looked_over(), std::nullopt) << cut;
  }
  must(a.record_looked_over({9, {}, {}, std::nullopt}));
  EXPECT_EQ(a.looked_over(), std::nullopt) << "the previews that it saw are not known";
}

// What a look found holds for the previews that were there: a clear removes them, and so does a
// copy of the library that removes a photo which this catalog may still hold.
TEST_F(PreviewStoreTest, WhatALookFoundHoldsUntilItsPreviewsAreRemoved) {
  const PreviewStore a = store.for_catalog("catalog-a");
  const PreviewStore b = store.for_catalog("catalog-b");
  // Takes the identity of the previews as they are at this moment, and tells whether the look can
  // be read back at once.
  const auto look = [](const PreviewStore& in) {
    must(in.record_looked_over({4, {}, {}, in.previews_identity()}));
    return in.looked_over().has_value();
  };
  ASSERT_TRUE(look(a));
  must(store.write(key, "x"));
  // A clear, and the folder made again by the next preview, perhaps with the same inode number.
  std::filesystem::remove_all(temp / "previews/v4/jpeg");
  must(store.write(key, "x"));
  EXPECT_EQ(a.looked_over(), std::nullopt) << "a look from before the clear";

  // Both look again, so that a look missing further down was lost to the removal and not to the
  // clear above.
  ASSERT_TRUE(look(a));
  ASSERT_TRUE(look(b));
  must(b.remove_photo(key.uid));
  EXPECT_EQ(a.looked_over(), std::nullopt) << "the other catalog's look";
  EXPECT_TRUE(b.looked_over()) << "its own catalog was told of the removal";
  // The removal by the other catalog took this look, so it is recorded anew; otherwise the last
  // check would hold without the removal being at work.
  ASSERT_TRUE(look(a));
  must(store.remove_photo(key.uid));
  EXPECT_EQ(a.looked_over(), std::nullopt) << "removed for no catalog in particular";
}

// The other catalogs' looks that could not be forgotten cost them only a look at the photo: the
// removal and the report of a change go on.
TEST_F(PreviewStoreTest, LookedOverRecordsThatCannotBeListedStopNeitherARemovalNorItsReport) {
  std::vector<std::string> told;
  // The third argument is told the uid of a changed photo. The store that for_catalog returns
  // still reports to it, so the list must outlive that store.
  const PreviewStore a = PreviewStore(store.root(), {}, [&](std::string_view uid) {
                           told.emplace_back(uid);
                         }).for_catalog("catalog-a");
  const PreviewStore b = store.for_catalog("catalog-b");
  // Gives the folder of looks something to list, and a look of another catalog that the removal
  // below would want to forget.
  must(b.record_looked_over({4, {}, {}, b.previews_identity()}));
  must(a.write(key, "x"));
  const Path looks = temp / "previews/v4/looked-over";
  const files::Interceptor unlistable([&](const files::DiskCall& call) -> IoResult<void> {
    // Fails only the listing of the looks; reads, writes and removals elsewhere go through, so
    // what is seen below comes from this one failure.
    if (call.op == files::DiskOp::list && files::is_within(call.path(), looks)) {
      return fail(IoError::from_errno(EIO));
    }
    return {};
  });
  must(a.forget_changed_source(key.uid));
  EXPECT_THAT(told, ElementsAre(key.uid));
  EXPECT_FALSE(a.has(key));
}

// A photo of a catalog that is no longer open keeps what was made of it for that catalog's next
// look, and the open one, which may hold a photo of the same uid, hears nothing of it.
TEST_F(PreviewStoreTest, ACatalogThatIsNoLongerOpenForgetsNothingAndTellsNobody) {
  std::vector<std::string> told;
  // Captured by reference below, so giving it another name later closes one catalog and opens the
  // other for stores that already exist.
  std::string open = "catalog-b";
  const PreviewStore shared(
      store.root(), {}, [&](std::string_view uid) { told.emplace_back(uid); }, {},
      [&](std::string_view catalog) { return catalog == open; });
  const PreviewStore a = shared.for_catalog("catalog-a");
  must(a.write(key, "x"));
  must(a.record_source(key.uid, {1, {2, 3}}));
  // The refusal must come before the first removal: the preview, its stamp and the listener are
  // all checked to be untouched.
  EXPECT_EQ(must_fail(a.forget_changed_source(key.uid)).kind, Kind::cancelled);
  EXPECT_THAT(told, IsEmpty());
  EXPECT_TRUE(a.has(key));
  EXPECT_TRUE(must(a.source_is(key.uid, {1, {2, 3}})));

  // The same store object works once its catalog is open, so the question is asked at the call and
  // not settled when for_catalog made the store.
  open = "catalog-a";
  must(a.forget_changed_source(key.uid));
  EXPECT_THAT(told, ElementsAre(key.uid));
  EXPECT_FALSE(a.has(key));
}

TEST_F(PreviewStoreTest, SweepsOnlyOtherProcessesOldTemporaryFiles) {
  const auto put = [&](const std::string& name, std::int64_t seconds) {
    const Path path = temp.write("previews/v4/" + name, "x");
    must(must(files::open_path(path)).set_modified({seconds}));
  };
  // The limit below is 100 seconds: files of 100 and 99 go and the one of 101 stays, so the limit
  // itself counts as old.
  put("failures/ab/.abc.0.7.tmp", 100);
  put("raw/full/ab/.abc.0.7.tmp", 99);
  put("raw/full/ab/.abc.0.8.tmp", 101);
  // All old enough to go, yet kept: one carries our own process id, one has a uid that does not
  // belong in the folder ab, one has a process that is no number, and one is no temporary file.
  for (const std::string& kept :
       {fmt::format(".abc.{}.7.tmp", getpid()), std::string(".xyz.0.7.tmp"),
        std::string(".abc.x.7.tmp"), std::string("abc.jpg")}) {
    put("jpeg/thumb/ab/" + kept, 1);
  }
  EXPECT_EQ(must(store.remove_stale_temps({100})), 2U);
  // Seven files were put and two removed.
  EXPECT_EQ(temp.files().size(), 5U);
}

TEST_F(PreviewStoreTest, RemovesThePreviousVersionButNothingThroughALink) {
  temp.write("elsewhere/precious", "x");
  temp.dir("previews");
  std::filesystem::create_symlink(temp / "elsewhere", temp / "previews/v3");
  must(store.remove_previous_version_batched({}));
  // Throws if the link is gone, so it also proves that the call above left a v3 that is itself a
  // link alone. Moving it away makes room for a real folder of that name.
  std::filesystem::rename(temp / "previews/v3", temp / "link");

  for (int i = 0; i < 100; ++i) temp.write(fmt::format("previews/v3/{}/{}.jpg", i % 3, i), "x");
  // Now the link lies inside the folder being removed: the link has to go with it, but not what it
  // points to.
  std::filesystem::rename(temp / "link", temp / "previews/v3/link");
  const CancellationToken cancelled;
  cancelled.cancel();
  // A cancelled removal is no error; it stops early, and a later call finishes the work.
  must(store.remove_previous_version_batched(cancelled));
  EXPECT_TRUE(temp.exists("previews/v3"));
  must(store.remove_previous_version_batched({}));
  EXPECT_FALSE(temp.exists("previews/v3"));
  EXPECT_THAT(temp.files(), ElementsAre("elsewhere/precious"));
}

TEST_F(PreviewStoreTest, ARawThumbIsDevelopedWithItsFullPreview) {
  temp.write("photos/a.dng", raw_file(RawFormat::dng));
  const PreviewKey raw_thumb{"ab", PreviewKind::thumb, PreviewVariant::raw};
  const Bytes thumb = must(generate_pinned(store, raw_thumb, temp.dir("photos"), "a.dng"));
  EXPECT_EQ(decoded(thumb).size(), (Size{256, 171}));
  // Only the thumb was asked for, but the full preview is kept with it, along with the stamp of
  // the original.
  EXPECT_THAT(temp.files("previews"),
              ElementsAre("v4/raw/full/ab/ab.jpg", "v4/raw/thumb/ab/ab.jpg", "v4/sources/ab/ab"));
  // The path leads back to the very file that was just developed, so it is refused for its form
  // and not because the file is missing.
  EXPECT_EQ(
      must_fail(generate_pinned(store, key, temp.dir("photos"), "../photos/a.dng")).diagnostic,
      "source_unsafe_rel_path");
}

// One made from the original as it is now must not stand beside those of the file as it was.
TEST_F(PreviewStoreTest, APreviewOfAChangedOriginalTakesThoseOfTheFileAsItWasAlong) {
  std::vector<std::string> told;
  const PreviewStore watched(store.root(), {},
                             [&](std::string_view uid) { told.emplace_back(uid); });
  const files::Dir photos = temp.dir("photos");
  const PreviewKey quick{"ab", PreviewKind::full};
  temp.write("photos/a.dng", raw_file(RawFormat::dng));
  must(generate_pinned(watched, quick, photos, "a.dng"));
  must(generate_pinned(watched, quick.as(PreviewKind::thumb), photos, "a.dng"));
  EXPECT_THAT(told, IsEmpty()) << "the same file";

  // Another seed stands for an edit of the original: the same path with other contents.
  temp.write("photos/a.dng", raw_file(RawFormat::dng, {.seed = 7}));
  must(generate_pinned(watched, {"ab", PreviewKind::full, PreviewVariant::raw}, photos, "a.dng"));
  EXPECT_THAT(told, ElementsAre("ab"));
  // Both quick previews were made from the earlier file and are gone, though only a raw one was
  // asked for.
  EXPECT_THAT(temp.files("previews"),
              ElementsAre("v4/raw/full/ab/ab.jpg", "v4/raw/thumb/ab/ab.jpg", "v4/sources/ab/ab"));

  // Its stamp is not synced: one that a crash left short says nothing.
  const std::string stamp = temp.read("previews/v4/sources/ab/ab");
  // Takes off the closing newline and the last digit. A short line does not count as a stamp, so
  // even an original of length 1 is not called changed.
  temp.write("previews/v4/sources/ab/ab", stamp.substr(0, stamp.size() - 2));
  EXPECT_FALSE(must(watched.source_changed("ab", {1, {2, 3}})));
}

}  // namespace
}  // namespace vorlen::preview
