/*
 * Checks the search by comparison: it reads the generated catalog back into memory, filters and
 * sorts it with a plain loop, and expects the same count, ids and pages from the indexed code. The
 * fixture builds catalogs whose names, dates and scores are full of edge cases, and the tests put
 * them through the states of the trigram index: complete, partly built, under construction and
 * failed. Queries carry the revision they were prepared at, so a test changes the catalog first
 * and prepares after. Near the end a wrapper around SQLite's file system makes one build thread
 * hang, to show that another catalog at the same path is still indexed.
 */
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "base/civil_time.h"
#include "base/unicode.h"
#include "catalog/search/language.h"
#include "catalog/search/matches.h"
#include "catalog/search/owner_intersection.h"
#include "catalog/search/pages.h"
#include "catalog/search/revision.h"
#include "catalog/search/suggestions.h"
#include "catalog/store/open.h"
#include "testing/large_catalog.h"
#include "testing/test_catalog.h"

namespace vorlen::catalog::search {
namespace {

using testing::must;
using testing::must_fail;

// Names are case-folded.
struct File {
  std::int64_t id;
  // The id of the other file of the pair, and set on both of its files.
  std::optional<std::int64_t> partner;
  std::string name, shoot, camera, lens, shoot_uid;
  // From the row of the file, and what the sorts by time use. The date filter goes by `dated`,
  // which may differ from it.
  std::optional<std::int64_t> taken;
  std::optional<std::int64_t> dated;  // By its metadata, else by its row.
  // 3 is a reject, which `hide_rejects` drops.
  int cull;
  // -1 where the catalog holds no overall score, so such a photo sorts below one that scored 0.
  std::int64_t score;
};
using Photo = std::vector<File>;  // The owner first.

// The best tier that any file of the photo gives the term, or nothing if none matches; `is_match`
// needs just the presence, `naive_search` the number. A term bound to a field takes no offers from
// the others.
std::optional<int> tier_of(const Photo& photo, const TextTerm& term) {
  const std::string key = unicode::casefold(term.value);
  std::optional<int> best;
  const auto offer = [&](Field field, bool found, int tier) {
    if (found && (term.field == Field::any || term.field == field)) {
      // The first offer stands by itself, since `value_or` falls back to the tier on offer.
      best = std::min(best.value_or(tier), tier);
    }
  };
  for (const File& file : photo) {
    // An equal name gives 0, a prefix 2 - 1 = 1, and a match further in 2 - 0 = 2. So "GROSS"
    // against "Großer Tag.jpg" compares "gross" with "grosser tag.jpg" and gives 1.
    offer(Field::file, file.name.contains(key),
          file.name == key ? 0 : 2 - file.name.starts_with(key));
    offer(Field::shoot, file.shoot.contains(key), file.shoot == key ? 3 : 4);
    offer(Field::camera, file.camera.contains(key), 5);
    offer(Field::lens, file.lens.contains(key), 5);
  }
  return best;
}

// A filter that is no range of days asks for files without a date. A range never takes an undated
// file.
bool is_dated(const File& file, const DateFilter& date) {
  const auto* days = std::get_if<DayRange>(&date);
  if (days == nullptr || !file.dated) return days == nullptr && !file.dated;
  // Written year first with fixed widths, days compare as text in the order of the calendar.
  const std::string day = format_time("%Y-%m-%d", *file.dated);
  // An open end is replaced by the day itself, which passes its own comparison. Both ends are
  // inclusive.
  return day >= days->from.value_or(day) && day <= days->to.value_or(day);
}

// The decision and the shoot filter look at the owner alone, while a date may be met by either
// file. Each term may be met by a different file of the pair.
bool is_match(const Photo& photo, const QueryDescriptor& query) {
  const File& owner = photo.front();
  // A decision that is asked for outweighs `hide_rejects`: a query for 3 finds rejects even when
  // they are hidden.
  if (query.cull_effective ? owner.cull != *query.cull_effective
                           : query.hide_rejects && owner.cull == 3) {
    return false;
  }
  return query.shoot_uid.value_or(owner.shoot_uid) == owner.shoot_uid &&
         (!query.date ||
          std::ranges::any_of(photo,
                              [&](const File& file) { return is_dated(file, *query.date); })) &&
         std::ranges::all_of(query.terms,
                             [&](auto& term) { return tier_of(photo, term).has_value(); });
}

// The ids that the search should list, in order. The query's own `sort` decides the key, and the
// id of the owner breaks ties in the same direction.
std::vector<std::int64_t> naive_search(const std::vector<Photo>& photos,
                                       const QueryDescriptor& query) {
  std::vector<const Photo*> found;
  for (const Photo& photo : photos) {
    if (is_match(photo, query)) found.push_back(&photo);
  }
  using enum SearchSort;
  // Above 2000 matches the tiers are dropped and the photos come newest first, so both sides of
  // that limit need the exact number found.
  const bool ranked = query.sort == relevance && !query.terms.empty() && found.size() <= 2000;
  // All orders are sorted ascending. For those that fall, key and id are negated, so ids 5 and 9
  // with equal keys become -5 and -9, and 9 comes first. The tier keeps its sign, as lower is
  // better in relevance.
  const int sign = query.sort == oldest || query.sort == filename ? 1 : -1;
  std::vector<std::tuple<int, std::string, std::int64_t, std::int64_t>> places;
  for (const Photo* photo : found) {
    const File& file = photo->front();
    // The focus scores are generated by the same formula, and SQLite and C++ both round the
    // division towards zero: id 9 gives -2 in each. An undated photo counts as time 0, which puts
    // it last among the newest and first among the oldest as long as all times lie after 1970.
    const std::int64_t key = query.sort == score       ? file.score
                             : query.sort == sharpness ? -file.id % 7
                             : query.sort == filename  ? 0
                                                       : file.taken.value_or(0);
    places.emplace_back(ranked ? *tier_of(*photo, query.terms[0]) : 0,
                        query.sort == filename ? file.name : "", sign * key, sign * file.id);
  }
  std::ranges::sort(places);
  std::vector<std::int64_t> ids;
  // Multiplying by the sign again restores the id.
  for (const auto& place : places) ids.push_back(sign * std::get<3>(place));
  return ids;
}

struct Search : ::testing::Test, testing::TestCatalog {
  void generate(std::int64_t photos) {
    testing::generate_catalog(db, photos);
    // The sharp s makes folding change the length of a name, and the quotes, percent sign,
    // asterisk and OR would act as syntax if a term were not escaped. Names like a shoot's let one
    // term match by file and by shoot. Metadata without a time falls back to the row's, and
    // metadata moved by two days keeps the date filter and the sort from agreeing by accident. A
    // file in several of these groups takes the last name written. Every third photo has no
    // overall score.
    must(db.execute_batch(R"(
        UPDATE images SET filename = 'Straße ' || id || '.jpg' WHERE id % 37 = 0;
        UPDATE images SET filename = 'ÉTÉ "50%" a*b OR ' || id WHERE id % 211 = 0;
        UPDATE images SET filename = iif(id % 2, 'Shoot 1', 'shoot 1b') WHERE id % 401 = 0;
        UPDATE image_meta SET capture_ts = NULL WHERE image_id % 13 = 0;
        UPDATE image_meta SET capture_ts = capture_ts + 2 * 86400 WHERE image_id % 17 = 0;
        INSERT INTO image_scores SELECT id, iif(id % 3, id % 11, NULL), -id % 7 FROM images;)"));
  }

  // Reads what the naive search works on, directly from the tables and without the search code
  // under test.
  std::vector<Photo> read_photos() {
    // The inner joins assume that each file has metadata, a camera, a lens and exactly one shoot.
    // A file lacking one would vanish and shift the positions that the pairing below relies on.
    const auto files = all<File>(R"(
        SELECT i.id, pair_image_id, vorlen_casefold(filename), lower(s.name),
               lower(c.make || ' ' || c.model), lower(l.model), s.uid, i.capture_ts,
               coalesce(m.capture_ts, i.capture_ts), cull_effective,
               iif(i.id % 3, i.id % 11, -1)
        FROM images i JOIN image_meta m ON m.image_id = i.id JOIN cameras c ON c.id = camera_id
        JOIN lenses l ON l.id = lens_id JOIN shoot_images si ON si.image_id = i.id
        JOIN shoots s ON s.id = si.shoot_id ORDER BY i.id)");
    std::vector<Photo> photos;
    for (const File& file : files) {
      if (!file.partner) photos.push_back({file});
      // The file with the lower id is the owner, and its partner is skipped when its own turn
      // comes. With ids running from 1 without gaps, partner 8 stands at index 7. An empty
      // `partner` compares less than any id, so single files don't get in twice.
      if (file.partner > file.id) photos.push_back({file, files.at(*file.partner - 1)});
    }
    return photos;
  }

  // Bound to the revision of this moment. After a change that raises it, the descriptor is refused
  // as stale and has to be prepared again.
  QueryDescriptor prepare(const std::string& text) { return must(parse(text, must(revision(db)))); }

  // Of the first three pages.
  void expect_results(const QueryDescriptor& query, std::vector<std::int64_t> expected) {
    SCOPED_TRACE(json::write(query));
    EXPECT_EQ(must(count(db, query)), std::ssize(expected));
    std::vector<std::int64_t> by_id = expected;
    // `found_ids` answers in the order of ids whatever the sort, so the expected ids are sorted
    // for it alone.
    std::ranges::sort(by_id);
    EXPECT_EQ(must(found_ids(db, query)), by_id);
    // A third and one more lets three pages hold everything up to the cap: 10 results give a limit
    // of 4 and pages of 4, 4 and 2. No results give a limit of 1, which is still valid. From 1500
    // results on, the cap of 500 applies.
    const std::size_t limit = std::min<std::size_t>(expected.size() / 3 + 1, 500);
    std::vector<std::int64_t> ids;
    std::optional<SearchCursor> after;
    do {
      const SearchPage found = must(page(db, query, after, limit));
      for (const SearchRow& row : found.rows) ids.push_back(row.logical_id.value);
      after = found.next_cursor;
    } while (after && ids.size() < 3 * limit);
    // A cursor is left over only if the three full pages did not reach the end. At exactly 3 *
    // limit results the last page must already say that nothing follows.
    EXPECT_EQ(after.has_value(), expected.size() > 3 * limit);
    expected.resize(std::min(expected.size(), 3 * limit));
    EXPECT_EQ(ids, expected);
  }

  void compare_with_naive_search() {
    // Terms under three characters are too short for a trigram, and have to be found some other
    // way. Words such as OR and NEAR( are operators in SQLite's full-text queries, and % and _ are
    // wildcards of LIKE; here they are plain text. The empty text has no terms and finds every
    // photo.
    const std::vector<std::string> words = {"img",
                                            "0012",
                                            "12",
                                            "file:.jpg",
                                            "STRASSE",
                                            "été",
                                            R"("\"50%\"")",
                                            "a*b",
                                            "OR",
                                            "%",
                                            "_",
                                            "\"shoot 1\"",
                                            "shoot:\"t 2\"",
                                            "camera:\"nikon z\"",
                                            "lens:70",
                                            "sony",
                                            "nothing",
                                            "NEAR(",
                                            "img_000015.jpg",
                                            "file:shoot",
                                            ""};
    const std::vector<std::string> dates = {"date:unknown", "date:2017-07-15", "after:2017-07-16",
                                            "before:2017-07-14"};
    const std::vector<Photo> photos = read_photos();
    // Draws from the fixture's generator, so later comparisons in a test go on to other
    // combinations instead of repeating the first.
    const auto pick = [&](const auto& choices) { return choices[random() % choices.size()]; };
    for (const std::string& word : words) {
      expect_results(prepare(word), naive_search(photos, prepare(word)));
      // About one query in three gets a second word, and one in three a date. The sort and the
      // filters are then set on the descriptor itself, past the parser.
      QueryDescriptor query = prepare(word + " " + (random() % 3 ? "" : pick(words)) + " " +
                                      (random() % 3 ? "" : pick(dates)));
      query.sort = pick(all_values<SearchSort>());
      query.hide_rejects = random() % 2 == 0;
      if (random() % 4 == 0) query.cull_effective = random() % 4;
      if (random() % 6 == 0) query.shoot_uid = testing::generated_shoot_uid(1);
      expect_results(query, naive_search(photos, query));
    }
  }

  // Starts a build and waits for its end without a time limit. The build holds a share of the
  // catalog's lease while it runs, so a count of one means that it is over; a second holder in the
  // test would keep this waiting forever.
  SearchIndexState finished_build() {
    must(schedule_trigram_rebuild(db));
    while (db.lease().use_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return must(index_state(db));
  }

  // A fixed seed, so that a failing combination comes up again on the next run.
  std::mt19937 random{7};
};

TEST_F(Search, FindsWhatANaiveFilterFindsWhateverThePairsAndTheIndex) {
  generate(4000);
  compare_with_naive_search();
  // No lens holds "zzz", while "img" alone has very many candidates.
  EXPECT_EQ(must(count(db, prepare("img lens:zzz"))), 0);

  // The state of a build that stopped at id 3000. The row and the deletion belong together: names
  // up to `last_id` are taken to be in the index, and those above it must be found without it.
  run("UPDATE search_index_state SET available = 0, last_id = 3000");
  run("DELETE FROM search_filename_trigram WHERE rowid > 3000");
  compare_with_naive_search();

  // Without pairs each file is a photo of its own, which changes the owners and so what the search
  // must list.
  run("UPDATE images SET pair_image_id = NULL WHERE pair_image_id IS NOT NULL");
  ASSERT_EQ(json::tag_of(finished_build()), "available");
  compare_with_naive_search();
}

// The build goes on between the comparisons, and is held back during each by a write.
TEST_F(Search, FindsWhatANaiveFilterFindsWhileTheIndexIsBuilt) {
  generate(4000);
  must(db.execute_batch(R"(
      UPDATE search_index_state SET available = 0, last_id = 0;
      DELETE FROM search_filename_trigram;)"));
  must(schedule_trigram_rebuild(db));
  int compared = 0;
  // Two points in the build, given as the least `last_id` it must have reached: one early, one
  // past the middle of the photos.
  for (const std::int64_t stretch : {300, 2500}) {
    // Looked at with the build held back, so that it can't end between the look and the hold.
    std::optional<sqlite::Transaction> holding;
    while (true) {
      // The write lock keeps the build from moving on. If it has not come far enough, the lock is
      // given back before the sleep, or the build could never advance.
      holding.emplace(must(db.begin_immediate()));
      // The second condition ends the wait when the build is already over, which the check of the
      // state below then notices.
      if (one<std::int64_t>("SELECT last_id FROM search_index_state") >= stretch ||
          db.lease().use_count() <= 1) {
        break;
      }
      holding.reset();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (json::tag_of(must(index_state(db))) != "building") break;
    SCOPED_TRACE(one<std::int64_t>("SELECT last_id FROM search_index_state"));
    compare_with_naive_search();
    ++compared;
  }
  // Without this the test would pass with nothing compared, had the build finished too early.
  EXPECT_EQ(compared, 2);
  EXPECT_EQ(json::tag_of(finished_build()), "available");
}

TEST_F(Search, WalksTheLibraryWhenATermHasTooManyCandidates) {
  generate(34000);
  // Few maybes, found among the many photos of every shoot and ranked.
  run("UPDATE images SET cull_effective = 0 WHERE cull_effective = 2 AND id % 4 <> 0");
  QueryDescriptor query = prepare("shoot");
  // Makes sure that the query takes the walk and not the seed, as otherwise the comparison would
  // say nothing about it.
  ASSERT_FALSE(must(Matches::of(db, query)).is_seeded);
  query.cull_effective = 2;
  expect_results(query, naive_search(read_photos(), query));
  // Thousands of photos of one camera and one lens: counted together, then walked newest first.
  // Every name holds "img", and then a camera has the fewest candidates.
  const std::vector<std::string> texts = {"shoot", "sony 50mm", "camera:canon lens:F2.8",
                                          "nikon 70-200 img", "img sony 50mm"};
  EXPECT_TRUE(must(Matches::of(db, prepare("img sony 50mm"))).is_seeded);
  // Each page of a walk starts where the one before ended, and the undated photos come last.
  for (const SearchSort sort : {SearchSort::newest, SearchSort::oldest}) {
    query = prepare("shoot");
    query.sort = sort;
    std::vector<std::int64_t> ids;
    std::optional<SearchCursor> after;
    // Goes through all pages, since `expect_results` stops after three and would not reach the
    // undated photos at the end of the newest.
    do {
      const SearchPage found = must(page(db, query, after, 500));
      for (const SearchRow& row : found.rows) ids.push_back(row.logical_id.value);
      after = found.next_cursor;
    } while (after);
    EXPECT_EQ(ids, naive_search(read_photos(), query)) << json::write(sort);
  }
  for (const bool paired : {true, false}) {
    SCOPED_TRACE(paired);
    if (!paired) {
      run("UPDATE images SET pair_image_id = NULL WHERE pair_image_id IS NOT NULL");
      ASSERT_EQ(json::tag_of(finished_build()), "available");
    }
    const std::vector<Photo> photos = read_photos();
    for (const std::string& text : texts) {
      for (const SearchSort sort : {SearchSort::relevance, SearchSort::oldest}) {
        query = prepare(text);
        query.sort = sort;
        // Ties the hidden rejects to one of the sorts, which covers both settings without doubling
        // the runs.
        query.hide_rejects = sort == SearchSort::oldest;
        expect_results(query, naive_search(photos, query));
      }
    }
  }
}

// A search of a file name with cameras and lenses, bounded by the first candidates of its most
// selective term and counted exactly, against the naive filter. Nikon is the camera of the newest
// 3,000 photos only, so the first candidates of the name find none of it.
TEST_F(Search, BoundsAMixedSearchByItsFirstCandidatesAndCountsItExactly) {
  // Called directly and not through `generate`, whose names with ß and É would spoil the rounds
  // that need ASCII names.
  testing::generate_catalog(db, 24000);
  run("UPDATE image_meta SET camera_id = iif(image_id BETWEEN 21001 AND 24000 OR image_id > 28200, "
      "2, 1)");
  // These are the names that "img_00012 canon" can match. With rejects hidden nothing is left of
  // them, and the bound must then come out as 0.
  run("UPDATE images SET cull_effective = 3 WHERE filename LIKE 'IMG_00012%'");
  const std::vector<std::string> texts = {
      "img nikon",         "img canon",           "img nikon f2.8",      "img nikon 70-200",
      "img_000 nikon",     "img_0212 canon 50mm", "img_00 canon 70-200", "img_00012 canon",
      "img_02 nikon 50mm", "img canon nothing"};
  // Paired goes first, because the pairs are removed for good in the second round.
  for (const bool paired : {true, false}) {
    // Only a catalog with pairs reads names from the index alone when they are all ASCII.
    for (const bool ascii : paired ? std::vector{true, false} : std::vector{true}) {
      if (!paired) {
        run("UPDATE images SET pair_image_id = NULL WHERE pair_image_id IS NOT NULL");
        ASSERT_EQ(json::tag_of(finished_build()), "available");
      }
      // One name outside ASCII is enough to change the road taken. It is put back after the texts,
      // so that the next round starts with ASCII names.
      if (!ascii) run("UPDATE images SET filename = 'café.jpg' WHERE id = 23999");
      const std::vector<Photo> photos = read_photos();
      for (const std::string& text : texts) {
        for (const bool hide_rejects : {false, true}) {
          SCOPED_TRACE(fmt::format("{} paired {} ascii {}", text, paired, ascii));
          QueryDescriptor query = prepare(text);
          query.hide_rejects = hide_rejects;
          const std::vector<std::int64_t> expected = naive_search(photos, query);
          const auto found = std::ssize(expected);
          const auto bound = must(indexed_owner_intersection(db, query, true, true));
          ASSERT_TRUE(bound);
          // Bounded, the answer may be too high but must stay on the right side of 2000, as that
          // decides between ranking and walking. "img nikon" finds about 3,000 with rejects shown,
          // and so must give 2001; for 150 found, anything from 150 to 2000 will do.
          if (found > 2000) {
            EXPECT_EQ(*bound, 2001);
          } else {
            EXPECT_GE(*bound, found);
            EXPECT_LE(*bound, 2000);
          }
          // All of the name's candidates are rejects.
          if (hide_rejects && text == "img_00012 canon") {
            EXPECT_EQ(*bound, 0);
          }
          if (hide_rejects) {
            EXPECT_EQ(must(count(db, query)), found);
          } else {
            expect_results(query, expected);
          }
        }
      }
      run("UPDATE images SET filename = 'IMG_023999.JPG' WHERE id = 23999");
    }
  }
}

TEST_F(Search, AnIndexThatFailsItsCheckIsBuiltAnewByTheNextAttempt) {
  generate(300);
  // A build that goes on from id 100 does not come back to the hole at 50, and the stray row 9999
  // belongs to no photo. The first attempt therefore ends as unavailable, and the second has to
  // start from nothing.
  run("UPDATE search_index_state SET available = 0, last_id = 100");
  run("DELETE FROM search_filename_trigram WHERE rowid = 50");
  run("INSERT INTO search_filename_trigram (rowid, filename) VALUES (9999, 'left over')");
  EXPECT_EQ(json::tag_of(finished_build()), "unavailable");
  EXPECT_EQ(json::tag_of(finished_build()), "available");
  // Photo 50 is the one whose entry was taken out, so finding it shows that the hole was filled.
  EXPECT_EQ(must(count(db, prepare("img_000050"))), 1);
}

TEST_F(Search, ABuildWaitsForTheWriterAndEndsWhenTheLibraryCloses) {
  run("UPDATE search_index_state SET available = 0");
  // Held to the end of the test. The build can't write meanwhile, so it is sure to be seen as
  // building, and only the cancelled lease can end it.
  const sqlite::Transaction writing = must(db.begin_immediate());
  must(schedule_trigram_rebuild(db));
  EXPECT_EQ(json::tag_of(must(index_state(db))), "building");
  db.lease()->closing().cancel();
  EXPECT_EQ(json::tag_of(finished_build()), "unavailable");
}

TEST_F(Search, ExplainsAMatchAndSuggestsTheNameThatHoldsTheText) {
  add_photo({"a.CR3"});
  add_photo({"Großer Tag.jpg"});
  // File 1 becomes the owner, so the match on the name of file 2 has to be reported under id 1.
  pair(1, 2);
  add_shoot("Grosse Reise", {add_photo({"b.jpg"}).id});
  run("UPDATE images SET missing_since = 1 WHERE id < 3");
  const auto rows = must(page(db, prepare("GROSS"), std::nullopt, 10)).rows;
  ASSERT_EQ(rows.size(), 2);
  // The name shown is the partner's, as that is the file that matched, and not the owner's
  // "a.CR3".
  EXPECT_EQ(rows[0].filename, "Großer Tag.jpg");
  EXPECT_EQ(rows[0].tier, 1);
  EXPECT_TRUE(rows[0].missing);
  // The shoot's name starts with the text too, but a shoot that is not equal has tier 4 and so
  // comes after the file name's 1.
  EXPECT_EQ(rows[1].match_reason, Field::shoot);
  EXPECT_FALSE(rows[1].matched_member_id);

  // Spaces around the text don't count, and "groß" folds to "gross", which the shoot's name holds.
  EXPECT_EQ(must(suggestions(db, " groß ", 1)).shoots, std::vector<std::string>{"Grosse Reise"});
  EXPECT_EQ(json::write(must(suggestions(db, "TAG", 1)).filenames),
            R"([{"logical_id":"1","filename":"Großer Tag.jpg","missing":true}])");
  EXPECT_EQ(must(suggestions(db, "\"tag", 1)).syntax_error, "unclosed quote");

  // Whether a file is missing only adds to a suggestion, and cannot cost it.
  run("ALTER TABLE images RENAME COLUMN missing_since TO gone_since");
  EXPECT_EQ(json::write(must(suggestions(db, "TAG", 1)).filenames),
            R"([{"logical_id":"1","filename":"Großer Tag.jpg","missing":false}])");
}

// While held, the catalog's drive stops answering the first thread of the search index's build
// that reads or writes a catalog file, as a drive that hangs would; every other thread goes on.
class HungBuild {
 public:
  HungBuild() {
    // Registered once for the whole process, and left in place. A connection keeps the file system
    // it was opened with, so this object must exist before the build opens its own.
    static const bool installed = install();
    EXPECT_TRUE(installed);
    const std::scoped_lock lock(gate().mutex);
    gate().holding = true;
    // Forgets the thread held by an earlier object, so that the next build thread to arrive is
    // caught.
    gate().victim.reset();
  }
  HungBuild(const HungBuild&) = delete;
  HungBuild& operator=(const HungBuild&) = delete;
  // Lets the held thread go on. The flag changes under the mutex, so a thread about to wait can't
  // miss it.
  ~HungBuild() {
    {
      const std::scoped_lock lock(gate().mutex);
      gate().holding = false;
    }
    gate().changed.notify_all();
  }

  // Returns once a build thread is really stuck, and blocks without a limit if none ever touches a
  // file. A victim caught before the call counts, as the condition is tested before waiting.
  void wait_for_victim() const {
    std::unique_lock lock(gate().mutex);
    gate().changed.wait(lock, [] { return gate().victim.has_value(); });
  }

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    std::optional<std::thread::id> victim;
  };
  static Gate& gate() {
    static Gate& gate = *new Gate;  // Held threads may outlive the test.
    return gate;
  }

  // Called before the operation is handed on, so the victim hangs with it not yet begun. Threads
  // are told apart by name, which leaves the test's own reads alone.
  static void pass() {
    std::array<char, 16> name{};
    pthread_getname_np(pthread_self(), name.data(), name.size());
    if (std::string_view(name.data()) != "search-index") return;
    std::unique_lock lock(gate().mutex);
    if (!gate().holding) return;
    // The first build thread to come is remembered, and stays so while held. A second build finds
    // another id here and passes, which is what the test of the swapped drive needs.
    if (!gate().victim) {
      gate().victim = std::this_thread::get_id();
      gate().changed.notify_all();
    }
    if (gate().victim != std::this_thread::get_id()) return;
    gate().changed.wait(lock, [] { return !gate().holding; });
  }

  // The file of the default file system, placed after ours.
  struct File {
    // Must stay the first member: SQLite hands back a pointer to this part, and `of` casts it to
    // the whole.
    sqlite3_file own;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static File& of(sqlite3_file* file) { return *reinterpret_cast<File*>(file); }
  static sqlite3_vfs*& base() {
    static sqlite3_vfs* base = nullptr;
    return base;
  }

  static bool install() {
    // Looked up before ours is registered. Afterwards the default would be ours, and opening a
    // file would call itself without end.
    base() = sqlite3_vfs_find(nullptr);
    // A copy, so whatever is not replaced below, such as deleting a file, goes to the functions of
    // the default. It is static because SQLite keeps the pointer.
    static sqlite3_vfs vfs = *base();
    vfs.zName = "hung-build";
    // SQLite allocates this many bytes for each file, which must hold our part and the default's
    // behind it.
    vfs.szOsFile = static_cast<int>(sizeof(File)) + base()->szOsFile;
    vfs.xOpen = [](sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out) {
      static const sqlite3_io_methods methods = io_methods();
      File& own = of(file);
      const int opened = base()->xOpen(base(), name, own.real(), flags, out);
      // SQLite closes a file whose methods are set even if opening failed. Ours are set exactly
      // when the real file has its own, so closing never forwards to a null table.
      own.own.pMethods = own.real()->pMethods ? &methods : nullptr;
      return opened;
    };
    // The 1 makes it the default for connections opened from now on that name no other.
    return sqlite3_vfs_register(&vfs, 1) == SQLITE_OK;
  }

  static sqlite3_io_methods io_methods() {
    sqlite3_io_methods m{};
    // Version 3 promises the shared memory and mapping calls below, so the default file system's
    // files must offer them as well.
    m.iVersion = 3;
    m.xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); };
    m.xRead = [](sqlite3_file* f, void* into, int size, sqlite3_int64 at) {
      pass();
      return real(f)->pMethods->xRead(real(f), into, size, at);
    };
    m.xWrite = [](sqlite3_file* f, const void* from, int size, sqlite3_int64 at) {
      pass();
      return real(f)->pMethods->xWrite(real(f), from, size, at);
    };
    m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
      return real(f)->pMethods->xTruncate(real(f), size);
    };
    m.xSync = [](sqlite3_file* f, int flags) {
      pass();
      return real(f)->pMethods->xSync(real(f), flags);
    };
    m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
      return real(f)->pMethods->xFileSize(real(f), size);
    };
    // Held before the lock is taken, so a victim stopped here does not add a lock that would block
    // others.
    m.xLock = [](sqlite3_file* f, int level) {
      pass();
      return real(f)->pMethods->xLock(real(f), level);
    };
    m.xUnlock = [](sqlite3_file* f, int level) {
      return real(f)->pMethods->xUnlock(real(f), level);
    };
    m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
      return real(f)->pMethods->xCheckReservedLock(real(f), out);
    };
    m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
      return real(f)->pMethods->xFileControl(real(f), op, arg);
    };
    m.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
    m.xDeviceCharacteristics = [](sqlite3_file* f) {
      return real(f)->pMethods->xDeviceCharacteristics(real(f));
    };
    m.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
      pass();
      return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
    };
    m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
      return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    };
    m.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
    m.xShmUnmap = [](sqlite3_file* f, int drop) {
      return real(f)->pMethods->xShmUnmap(real(f), drop);
    };
    // With memory mapping, pages are read through this call and not `xRead`, so it has to hold the
    // thread too.
    m.xFetch = [](sqlite3_file* f, sqlite3_int64 at, int size, void** out) {
      pass();
      return real(f)->pMethods->xFetch(real(f), at, size, out);
    };
    m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* page) {
      return real(f)->pMethods->xUnfetch(real(f), at, page);
    };
    return m;
  }
  static sqlite3_file* real(sqlite3_file* file) { return of(file).real(); }
};

// A build of the index that hangs on the catalog's drive is given up on when its library is left;
// another catalog opened afresh at the same path, as after the drive was swapped, is built all the
// same, and not shown building by the one that hangs.
TEST_F(Search, ABuildHungOnItsDriveKeepsNoOtherCatalogAtItsPathFromBeingIndexed) {
  generate(500);
  must(db.execute_batch(R"(
      UPDATE search_index_state SET available = 0, last_id = 0;
      DELETE FROM search_filename_trigram;)"));
  std::filesystem::create_directories(temp / "copy");
  // The copy has the same photos and the same empty index, and so needs a build of its own.
  run(fmt::format("VACUUM INTO '{}'", (temp / "copy" / catalog_file_name).native()));
  {
    // Outlives `copy`, which is declared later and destroyed first. The old build is freed only
    // when this block ends, after the new catalog has been checked.
    const HungBuild drive;
    must(schedule_trigram_rebuild(db));
    drive.wait_for_victim();
    // The library is given up while its build is stuck, and the build can't notice until it is let
    // go.
    db.lease()->closing().cancel();
    // The hung build keeps its open files through the rename, while the path now leads to the
    // copy.
    std::filesystem::rename(temp / "library", temp / "swapped");
    std::filesystem::rename(temp / "copy", temp / "library");
    CatalogConnection copy = must(open_catalog_leased(
        must(CatalogLease::acquire(temp / "library", {"app.vorlen.tests", "test"}))));
    must(schedule_trigram_rebuild(copy));
    SearchIndexState state = must(index_state(copy));
    // Waits up to 2000 times 10 ms, about 20 seconds, so that a build that never finishes fails
    // the test instead of stopping it.
    for (int tries = 0; tries < 2000 && json::tag_of(state) != "available"; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      state = must(index_state(copy));
    }
    EXPECT_EQ(json::tag_of(state), "available");
  }
  while (db.lease().use_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace
}  // namespace vorlen::catalog::search
