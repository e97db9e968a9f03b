/*
 * Runs the whole application against a temporary folder of generated photos and checks its
 * answers, its events, the catalog's rows and the preview files on disk. A test writes photos and,
 * where it needs them, catalog rows first, then launches, so that the opening of the library
 * already finds them. Picking a folder gives a token, which the plan, date, proposal and start
 * commands take; a start gives a job id, which is awaited or looked up in the report. Previews,
 * RAW upgrades, fingerprints and pairing go on in the background after a job has ended, so their
 * effects are polled for or awaited as events. The catalog is also read by SQL beside the running
 * application, as a check on what the commands say.
 */
#include <fmt/core.h>
#include <gmock/gmock.h>

#include <thread>

#include "files/digest.h"
#include "testing/driven_catalog.h"
#include "testing/driven_imports.h"
#include "testing/photo_files.h"
#include "testing/real_photos.h"

namespace vorlen::import_ipc {
namespace {

namespace fs = std::filesystem;
using json::Object;
using json::Value;
using ::testing::ElementsAre;
using testing::import_in_place;

// The name goes to the shoot of the photos that lie directly in the source; each first-level
// subfolder with photos gets a shoot of its own name. With top.jpg and 0/0000.JPG the shoots are
// "Top" and "0".
constexpr std::string_view by_folder = R"({"kind": "by_folder", "name": "Top"})";
// The name is put before each day, and the day begins at the boundary hour. With 4, a photo of 13
// March 03:59 belongs to "Trip, Thu 12 Mar 2026", and one of 04:00 to "Trip, Fri 13 Mar 2026".
constexpr std::string_view by_day = R"({"kind": "by_day", "name": "Trip", "boundary_hour": 4})";

// The launch is left to each test, since several must first put roots, photos or altered rows into
// the catalog and see what the opening makes of them.
class Importing : public ::testing::Test, protected testing::DrivenCatalog {
 protected:
  // The path is taken below the card folder. Each call uses a new seed, so that photos with the
  // same default time are not written as copies of one another, which an import would count as
  // already present.
  void add_jpeg(const Path& path, const std::string& taken = "2024:06:01 10:00:00") {
    temp.write("card" / path, testing::jpeg_file({.exif = {.taken = taken}, .seed = ++seed_}));
  }
  // Pairs in five folders, taken over three days.
  void add_pairs(int count) {
    // The folder goes by i % 5 and the day by i % 3: for i = 7 the pair is card/2/0007.JPG and
    // .NEF, taken on 2 June. A count of 900 gives 300 pairs, so 600 files, on each of the three
    // days.
    for (int i = 0; i < count; ++i) {
      // The zero before the placeholder is enough for a valid date, since the day is only ever 1,
      // 2 or 3.
      const testing::Exif exif{.taken = fmt::format("2024:06:0{} 10:00:00", 1 + i % 3)};
      const std::string stem = fmt::format("card/{}/{:04}", i % 5, i);
      // Both files share folder, stem and capture time, which the import takes as one pair. The
      // catalog still keeps a row for each of the two.
      temp.write(stem + ".JPG", testing::jpeg_file({.size = {16, 16}, .exif = exif}));
      temp.write(stem + ".NEF", raw_file(testing::RawFormat::nef, {{16, 16}, {{16, 16}}, exif}));
    }
  }

  // The preview store's backlog of RAW upgrades, which every library shares, read beside.
  sqlite::Connection upgrade_backlog() const {
    // Opened read-only, since the application is working with the same file. Such an opening
    // creates nothing, so the application must have made the backlog before this is called.
    auto backlog = testing::must(sqlite::Connection::open(
        testing::Driver::data_folder(temp.path()) / "previews/v4/upgrades.sqlite3",
        sqlite::Access::read_only));
    // The application writes to this file while a test polls it. Without the timeout, a read that
    // meets a lock would fail at once instead of waiting for it to be released.
    backlog.set_busy_timeout(std::chrono::seconds(10));
    return backlog;
  }
  // A photo's place in it: "pending", or "done" once it has gone from it.
  static std::string upgrade_state(sqlite::Connection& backlog, const std::string& uid) {
    // The inner SELECT gives NULL when there is no row, which coalesce turns into 'done'. A uid
    // that was never queued reads as "done" too, so tests that rely on an entry first assert that
    // it is "pending".
    return testing::must(backlog.one<std::string>(
        "SELECT coalesce((SELECT state FROM pending_upgrade WHERE uid = ?1), 'done')", uid));
  }

  std::vector<std::string> shoot_sizes() {
    // Gives "name:count", where the count is of image rows: a pair counts as 2. The order is that
    // of the composed text, so days come out by weekday name and not by date.
    return all<std::string>(R"(
        SELECT name || ':' || (SELECT count(*) FROM shoot_images WHERE shoot_id = s.id)
        FROM shoots s ORDER BY 1)");
  }

  void relaunch() {
    // The old application is destroyed before the new one is made on the same temporary folder, so
    // catalog, settings and previews carry over as between two launches.
    app.emplace(temp.path());
    // A failed ASSERT leaves only this function; the calling test goes on to its next line.
    ASSERT_EQ(settled_status(*app)["kind"], "ready");
  }
  // For background work that has no event to await. The condition is checked before the first
  // sleep, so one that holds already costs no time.
  static void wait_until(const std::function<bool()>& holds) {
    for (int tries = 0; !holds(); ++tries) {
      // 3000 sleeps of 10 ms give about 30 seconds, besides the time the condition itself takes.
      // Throwing ends the whole test from inside a helper, which an ASSERT here could not do.
      if (tries == 3000) throw std::runtime_error("it never came about");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Counts the files in the store rather than asking the application. "jpeg" holds the quick
  // previews and "raw" the ones developed from RAW data, so the two can be followed apart.
  std::size_t stored_previews(const Path& variant = "jpeg") const {
    const Path folder =
        testing::Driver::data_folder(temp.path()) / "previews/v4" / variant / "full";
    // The folder need not exist before the first preview of its variant is stored; that counts as
    // none.
    if (!fs::exists(folder)) return 0;
    return std::ranges::count_if(temp.files(folder),
                                 [](auto& name) { return name.ends_with(".jpg"); });
  }

  const Path card = temp / "card";

 private:
  std::uint32_t seed_ = 0;
};

TEST_F(Importing, AFolderIsPlannedImportedAndPreviewedAndASecondImportAddsNothing) {
  // Two pairs in the folders 0 and 1 are four files, and top.jpg makes five.
  add_pairs(2);
  add_jpeg("top.jpg");
  // What follows the dot has a space in it, and the plan lists the file under "other" instead of
  // that text.
  temp.write("card/notes.Some thing", "");
  launch();

  const Value token = pick_source(*app, card);
  const Value plan = request("import_plan_source", Object{{"token", token}});
  // The plan counts files, not photos: 2 pairs × 2 + 1 = 5. Counts come as decimal strings, so
  // they are compared with text.
  EXPECT_EQ(std::tuple(plan["supported_files"], plan["subfolders"], plan["has_direct_files"]),
            std::tuple("5", "2", true));
  EXPECT_EQ(plan["unsupported_types"][0]["extension"], "other");

  const Value job = start_in_place(*app, token, by_folder);
  const Value done = await_job(*app, job);
  // Here a pair is one photo: five files make 3 photos, 2 of them pairs. The shoots below count
  // image rows, so folder 0 has 2.
  EXPECT_EQ(std::tuple(done["kind"], done["counts"]["photos"], done["counts"]["pairs"]),
            std::tuple("completed", "3", "2"));
  EXPECT_THAT(shoot_sizes(), ElementsAre("0:2", "1:2", "Top:1"));
  EXPECT_EQ(request("import_report", Object{{"job_id", job}, {"offset", 0}, {"limit", 9}})["rows"],
            testing::parse_json(R"([{"index": 0, "name": "notes.Some thing", "kind": "unsupported",
                                "photo_id": null, "shoot_id": null}])"));
  // A successful start uses the token up. A refused one leaves it valid, as the test of the by-day
  // import shows.
  EXPECT_EQ(refusal("import_plan_source", Object{{"token", token}}), "source_token_invalid");
  // Three and not five, as a pair is shown by one preview.
  wait_until([&] { return stored_previews() == 3; });

  // The folder lies inside the root that the first import made, so both of its files are known
  // already and, as the last check shows, no second root is added for it.
  const Value job_again = start_in_place(*app, pick_source(*app, card / "1"),
                                         R"({"kind": "single", "shoot": {"kind": "none"}})");
  const Value again = await_job(*app, job_again);
  EXPECT_EQ(std::pair(again["counts"]["imported"], again["counts"]["already_present"]),
            std::pair(Value("0"), Value("2")));
  // The counts tell of the files that were there already; the report lists what needs a look.
  EXPECT_EQ(request("import_report", Object{{"job_id", job_again}, {"offset", 0}, {"limit", 9}}),
            testing::parse_json(R"({"rows": [], "total": "0", "omitted": "0", "attention": "0"})"));
  EXPECT_EQ(one("SELECT count(*) FROM roots"), 1);
}

// The page is never told of an end that the catalog does not have: a card would be called safe to
// eject, and the next opening would find the job interrupted.
TEST_F(Importing, AnEndThatCannotBeSavedIsShownAsSuchAndAResumeSavesIt) {
  add_jpeg("a.jpg");
  launch();
  // Refuses just the write that would mark the job as completed. The photos and the job's other
  // states are still saved, so the job does its work and fails at its very last step.
  run(R"(CREATE TRIGGER no_end BEFORE UPDATE OF state ON import_jobs
         WHEN NEW.state = 'completed' BEGIN SELECT RAISE(ABORT, 'refused'); END)");
  const Value job = start_in_place(*app, pick_source(*app, card), by_folder);
  const Value ended = await_job(*app, job);
  EXPECT_EQ(std::tuple(ended["kind"], ended["error"]["code"]),
            std::tuple("failed", "job_not_saved"));
  // The photo itself was saved before the end was refused, and the counts go on saying so.
  EXPECT_EQ(ended["counts"]["imported"], "1");

  run("DROP TRIGGER no_end");
  // The same job is resumed, not a new one started, and this time its end reaches the catalog.
  request("import_resume", Object{{"job_id", job}});
  EXPECT_EQ(await_job(*app, job)["kind"], "completed");
  EXPECT_EQ(one<std::string>("SELECT state FROM import_jobs"), "completed");
}

TEST_F(Importing, ASourceIsProposedTheShootsThatImportingItByFolderMakes) {
  add_jpeg("top.jpg");
  add_jpeg("Day 1/a.jpg");
  add_jpeg("Day 2/b.jpg");
  launch();
  const auto proposed = [&](const Value& token, bool per_subfolder) {
    return request("import_propose_shoots", Object{{"token", token},
                                                   {"per_subfolder", per_subfolder},
                                                   {"with_dates", false}})["shoots"];
  };
  const Value token = pick_source(*app, card);
  // Without a split by subfolder the whole source is one shoot, with the key "." and the name of
  // the picked folder. The count is null, as the catalog holds no photos of it yet.
  EXPECT_EQ(proposed(token, false),
            testing::parse_json(R"([{"key": ".", "name": "card", "photo_count": null}])"));
  // top.jpg lies directly in the source, so the "." shoot stays beside the two subfolders.
  EXPECT_EQ(proposed(token, true), testing::parse_json(R"([
      {"key": ".", "name": "card", "photo_count": null},
      {"key": "Day 1", "name": "Day 1", "photo_count": null},
      {"key": "Day 2", "name": "Day 2", "photo_count": null}])"));
  // A source is named either by its token or by a root of the library; a request with both is
  // refused rather than one of them being preferred.
  EXPECT_EQ(refusal("import_propose_shoots", Object{{"token", token},
                                                    {"root_id", "1"},
                                                    {"per_subfolder", false},
                                                    {"with_dates", false}}),
            "invalid_import_request");
  // A subfolder goes with a root and not with a token: whoever wants part of a picked source picks
  // that part.
  EXPECT_EQ(refusal("import_propose_shoots", Object{{"token", token},
                                                    {"subfolder", "Day 1"},
                                                    {"per_subfolder", false},
                                                    {"with_dates", false}}),
            "invalid_import_request");
  // Proposing, whether answered or refused, leaves the catalog as it was; a root comes with the
  // start of an import.
  EXPECT_EQ(one("SELECT count(*) FROM roots"), 0);

  await_job(*app, start_in_place(*app, token, by_folder));
  EXPECT_THAT(shoot_sizes(), ElementsAre("Day 1:1", "Day 2:1", "Top:1"));
  // A new pick, as the start used the first token up. Its photo is in the catalog by now, so the
  // count is "1" instead of null.
  EXPECT_EQ(proposed(pick_source(*app, card / "Day 1"), true),
            testing::parse_json(R"([{"key": ".", "name": "Day 1", "photo_count": "1"}])"));
}

TEST_F(Importing, OnlySubfoldersWithPhotosAreProposedAndCountedAsTheImportMakesThem) {
  add_jpeg("Ceremony/a.jpg");
  // The photo lies two levels down but counts for the first-level folder, so the shoot is
  // "Reception" and not "late".
  add_jpeg("Reception/late/b.jpg");
  // Neither folders without files nor, as in Notes, files of other kinds may yield a shoot, or the
  // page would offer one that the import never makes.
  fs::create_directories(card / "Empty" / "nothing");
  temp.write("card/Notes/list.txt", "");
  temp.write("card/Notes/clip.mov", "");
  launch();
  const Value token = pick_source(*app, card);
  const Value plan = request("import_plan_source", Object{{"token", token}});
  const Value shoots =
      request("import_propose_shoots",
              Object{{"token", token}, {"per_subfolder", true}, {"with_dates", false}})["shoots"];
  EXPECT_EQ(shoots, testing::parse_json(R"([
      {"key": "Ceremony", "name": "Ceremony", "photo_count": null},
      {"key": "Reception", "name": "Reception", "photo_count": null}])"));
  // The plan and the proposal must agree on which subfolders count: both find 2 of the 4. No photo
  // lies directly in the card, so there is no "." shoot either.
  EXPECT_EQ(std::pair(plan["subfolders"], plan["has_direct_files"]),
            std::pair(Value(std::to_string(shoots.as_array()->size())), Value(false)));

  await_job(*app, start_in_place(*app, token, by_folder));
  EXPECT_THAT(shoot_sizes(), ElementsAre("Ceremony:1", "Reception:1"));
}

TEST_F(Importing, ByDayNeedsTheDatesAndARefusalKeepsTheTokenAndAddsNoRoot) {
  // The two photos are one minute apart, on either side of the boundary hour of 4, so they fall on
  // different days though their calendar date is the same.
  add_jpeg("a.jpg", "2026:03:13 03:59:00");
  add_jpeg("b/b.jpg", "2026:03:13 04:00:00");
  launch();
  const Value token = pick_source(*app, card);
  // Makes the same request that a real start would, with the same token each time, so that each
  // refusal also tests that the one before it left the token usable.
  const auto refused = [&](std::string_view grouping) {
    return refusal("import_start_source", Object{{"token", token},
                                                 {"grouping", testing::parse_json(grouping)},
                                                 {"mode", "in_place"}});
  };
  // Grouping by day depends on import_read_dates having run for this token. The start refuses
  // instead of reading the dates itself.
  EXPECT_EQ(refused(by_day), "dates_not_read");
  EXPECT_EQ(refused(R"({"kind": "single", "shoot": {"kind": "existing", "shoot_uid": "x"}})"),
            "shoot_not_found");
  EXPECT_EQ(one("SELECT count(*) FROM roots"), 0);

  EXPECT_EQ(request("import_read_dates", Object{{"token", token}})["dated"], "2");
  // With the day beginning at midnight both photos belong to 13 March, hence one day; with 4, as
  // in the import below, there are two.
  EXPECT_EQ(
      request("import_day_groups", Object{{"token", token}, {"boundary_hour", 0}})["day_count"],
      "1");
  EXPECT_EQ(refused(R"({"kind": "by_day", "boundary_hour": 9})"), "invalid_import_request");
  // The token that was refused before is accepted here, now that its dates have been read.
  await_job(*app, start_in_place(*app, token, by_day));
  // Sorted as text, "Fri" comes before "Thu", though it is the later day.
  EXPECT_THAT(shoot_sizes(), ElementsAre("Trip, Fri 13 Mar 2026:1", "Trip, Thu 12 Mar 2026:1"));
}

TEST_F(Importing, ACopyWaitsForASafeLocationAndMakesItALibraryRootOnce) {
  add_jpeg("a.jpg");
  launch();
  // Takes the token as a parameter, since the refused attempts share one while the second copy at
  // the end needs a fresh pick.
  const auto copy = [&](const Value& token) {
    return Object{
        {"token", token}, {"grouping", testing::parse_json(testing::one_shoot)}, {"mode", "copy"}};
  };
  // The folder must exist before it is picked, and the pick must be set before the command, which
  // takes it as the user's choice.
  const auto choose_location = [&](const Path& folder) {
    temp.dir(folder);
    app->pick(temp / folder);
    EXPECT_EQ(app->ok("settings_choose_new_shoots_location", R"({"sources": []})")["state"],
              "ready");
  };
  const Value token = pick_source(*app, card);
  const auto refused = [&] { return refusal("import_start_source", copy(token)); };

  EXPECT_EQ(refused(), "location_not_set");
  // The location lies inside the card that is to be copied, so the copies would land in their own
  // source.
  choose_location("card/copies");
  EXPECT_EQ(refused(), "copy_destination_overlaps_source");
  choose_location("pictures");
  // Another folder now stands at the chosen path. The location is known by more than its path, so
  // the copy is refused instead of going into a folder that was never chosen.
  fs::rename(temp / "pictures", temp / "old pictures");
  temp.dir("pictures");
  EXPECT_EQ(refused(), "location_changed");
  fs::remove(temp / "pictures");
  fs::rename(temp / "old pictures", temp / "pictures");
  EXPECT_EQ(one("SELECT count(*) FROM roots"), 0);

  await_job(*app, request("import_start_source", copy(token))["job_id"]);
  // The same card once more: the location is already a root, and its photo is already in the
  // library, so neither the roots nor the images grow.
  await_job(*app, request("import_start_source", copy(pick_source(*app, card)))["job_id"]);
  EXPECT_THAT(all<std::string>("SELECT kind || ' ' || label FROM roots"),
              ElementsAre("library pictures"));
  EXPECT_EQ(one("SELECT count(*) FROM images"), 1);
}

TEST_F(Importing, ADropIsExactlyOneFolderThatHoldsNoRoot) {
  add_jpeg("inner/a.jpg");
  // Entered before the launch, so that the library opens with a root that lies inside the card.
  add_root(card / "inner");
  launch();
  // The answer to the message itself is not looked at. What became of the drop is told by an
  // event, either source-dropped or source-drop-refused.
  const auto drop = [&](json::Array paths) {
    (void)app->await(app->send({{"drop", std::move(paths)}}));
  };

  // Dropping a root itself is accepted and marked as in the library, while its parent is refused
  // below, since a new root there would enclose the old one.
  drop({(card / "inner").native()});
  EXPECT_EQ(app->next_event("source-dropped")["source"]["in_library"], true);
  drop({card.native()});
  EXPECT_EQ(app->next_event("source-drop-refused")["error"]["code"], "source_contains_roots");
  drop({(card / "inner/a.jpg").native()});
  EXPECT_EQ(app->next_event("source-drop-refused")["error"]["code"], "source_not_a_folder");
}

TEST_F(Importing, AMovedFolderIsLocatedAndRescanned) {
  add_jpeg("a.jpg");
  add_jpeg("b.jpg");
  launch();
  import_in_place(*app, card);
  fs::rename(card, temp / "moved");
  // The photos stay in the catalog while their folder is away, which is why the root cannot be
  // removed in the next step.
  EXPECT_EQ(app->ok("catalog_list_roots")[0]["status"], "missing");
  EXPECT_EQ(refusal("catalog_remove_root", R"({"root_id": "1"})"), "root_not_empty");
  // As a drive that mounts at another path: imported there, its photos would be in twice.
  const Object again{
      {"token", testing::pick_source(*app, temp / "moved")},
      {"grouping", testing::parse_json(R"({"kind": "single", "shoot": {"kind": "none"}})")},
      {"mode", "in_place"}};
  EXPECT_EQ(refusal("import_start_source", again), "source_in_library_elsewhere");
  EXPECT_EQ(app->ok("catalog_list_roots").as_array()->size(), 1U);

  // This folder exists but holds none of the root's photos. Nothing shows that it is the moved
  // folder, so the root stays where it was and the error names the folder picked.
  app->pick(temp / "library");
  const Value wrong = app->error("catalog_locate_folder", R"({"rootId": "1"})");
  EXPECT_EQ(std::tuple(wrong["code"], wrong["name"]), std::tuple("relink_unverifiable", "library"));
  app->pick(temp / "moved");
  EXPECT_EQ(app->ok("catalog_locate_folder", R"({"rootId": "1"})")["images"], "2");
  EXPECT_EQ(app->ok("catalog_list_roots")[0]["status"], "online");

  // The root is online again but the name within it no longer fits, so this time a single photo is
  // located rather than the folder.
  fs::rename(temp / "moved/a.jpg", temp / "moved/renamed.jpg");
  app->pick(temp / "moved/renamed.jpg");
  EXPECT_EQ(app->ok("catalog_locate_original", R"({"imageId": "1"})")["label"], "renamed.jpg");
  fs::remove(temp / "moved/b.jpg");
  const Value rescan = request("import_start", R"({"root_id": "1", "kind": "rescan",
      "grouping": {"kind": "single", "shoot": {"kind": "none"}}})");
  const Value counts = await_job(*app, rescan["job_id"])["counts"];
  // renamed.jpg is not imported as new, because the photo was located to it before. b.jpg was
  // deleted, and it is the one marked.
  EXPECT_EQ(std::tuple(counts["imported"], counts["marked_missing"]), std::tuple("0", "1"));
}

// A drive that mounts at another place, chosen at its top: the library's folder on it is found
// below it by what it is, and offered to be located, rather than its photos brought in again.
TEST_F(Importing, TheTopOfADriveThatMovedIsRefusedForTheFolderOfTheLibraryThatItHolds) {
  temp.write("old-drive/Photos/2024/a.jpg", testing::jpeg_file({.seed = 1}));
  // A photo outside the library's folder, so that the drive's top holds something that an import
  // could bring in and is still refused.
  temp.write("old-drive/Other/b.jpg", testing::jpeg_file({.seed = 2}));
  launch();
  import_in_place(*app, temp / "old-drive/Photos/2024");
  fs::rename(temp / "old-drive", temp / "new-drive");
  const Object top{
      {"token", testing::pick_source(*app, temp / "new-drive")},
      {"grouping", testing::parse_json(R"({"kind": "single", "shoot": {"kind": "none"}})")},
      {"mode", "in_place"}};
  const Value refused = app->error("import_start_source", Object{{"request", top}});
  // The refusal carries the root's id, with which the page can offer to locate that root.
  EXPECT_EQ(std::tuple(refused["code"], refused["root_id"]),
            std::tuple("source_contains_roots", "1"));
  EXPECT_EQ(app->ok("catalog_list_roots").as_array()->size(), 1U);
}

// Both folders moved, and the one picked for the first holds its photos but is the second: the
// refusal names the folder of the library that it is, for the page to say so.
TEST_F(Importing, LocatingAFolderThatIsAnotherFolderOfTheLibraryNamesThatFolder) {
  // The same bytes in both folders: the second folder holds everything that the first one does, so
  // looking at the photos alone would accept it as the first.
  const Bytes shared = testing::jpeg_file({.seed = 1});
  temp.write("one/a.jpg", shared);
  temp.write("two/a.jpg", shared);
  temp.write("two/b.jpg", testing::jpeg_file({.seed = 2}));
  launch();
  import_in_place(*app, temp / "one");
  import_in_place(*app, temp / "two");
  fs::rename(temp / "one", temp / "one-moved");
  fs::rename(temp / "two", temp / "two-moved");
  app->pick(temp / "two-moved");
  const Value refused = app->error("catalog_locate_folder", R"({"rootId": "1"})");
  // Root 2 is what the picked folder really is. Giving it to root 1 would leave two roots at one
  // place.
  EXPECT_EQ(std::tuple(refused["code"], refused["existing_root_id"], refused["name"]),
            std::tuple("root_elsewhere", "2", "two-moved"));
}

// A library of the version before folders were known by what they are: its folder is given its
// identity once its photos are found in it, and so is known after its drive mounts elsewhere.
TEST_F(Importing, AFolderOfAnEarlierVersionIsKnownAtItsDrivesNewPlace) {
  const Path drive = temp / "drive/Photos";
  const std::int64_t root = add_root(drive);
  for (const char* name : {"a.jpg", "b.jpg"}) {
    // The seed is the code of the name's first letter, so a.jpg and b.jpg get different contents
    // and different fingerprints.
    const Bytes photo = testing::jpeg_file({.seed = static_cast<std::uint32_t>(name[0])});
    temp.write("drive/Photos/" + std::string(name), photo);
    const std::int64_t id = add_photo({.path = name, .root_id = root}).id;
    // The size and fingerprint must be those of the file on disk, since the opening gives the
    // folder its identity only once it finds the library's photos in it.
    run("UPDATE image_meta SET file_size = ?2, quick_fp = ?3 WHERE image_id = ?1", id,
        static_cast<std::int64_t>(photo.size()), files::quick_fp_of(photo.size(), photo));
  }
  // Shows that the row starts without an identity; otherwise the wait after the launch would prove
  // nothing.
  ASSERT_EQ(one("SELECT identity IS NULL FROM roots"), 1);
  launch();
  // The identity must be saved before the drive is moved below, as the photos can no longer be
  // found at the old path after that.
  wait_until([&] { return one("SELECT identity IS NOT NULL FROM roots") == 1; });

  fs::rename(temp / "drive", temp / "mounted elsewhere");
  const Path moved = temp / "mounted elsewhere/Photos";
  const Object again{
      {"token", testing::pick_source(*app, moved)},
      {"grouping", testing::parse_json(R"({"kind": "single", "shoot": {"kind": "none"}})")},
      {"mode", "in_place"}};
  const Value refused = app->error("import_start_source", Object{{"request", again}});
  EXPECT_EQ(std::tuple(refused["code"], refused["root_id"]),
            std::tuple("source_in_library_elsewhere", std::to_string(root)));
  EXPECT_EQ(one("SELECT count(*) FROM roots"), 1);
  app->pick(moved);
  EXPECT_EQ(app->ok("catalog_locate_folder", Object{{"rootId", std::to_string(root)}})["images"],
            "2");
}

TEST_F(Importing, KilledAtAnyMomentItResumesToTheSameCatalog) {
  // 1800 files, enough that the first short lives end in the middle of the import.
  add_pairs(900);
  launch();
  const Value token = pick_source(*app, card);
  request("import_read_dates", Object{{"token", token}});
  Value job = start_in_place(*app, token, by_day);

  // Each life is a little longer than the last, until one is long enough.
  int kills = 0;
  // The lives last 0, 7, 17, 32, 55 ms and so on, each half as long again plus 7. The growth lets
  // the loop end on slow machines as well, while the early kills fall close together.
  for (auto life = std::chrono::milliseconds(0);; life += life / 2 + std::chrono::milliseconds(7)) {
    std::this_thread::sleep_for(life);
    app->kill();
    // Read from the catalog after the kill, when no application is there to ask. A saved end is
    // the one state that needs no further life.
    if (one<std::string>("SELECT state FROM import_jobs") == "completed") break;
    ++kills;
    relaunch();
    const Value listed = app->ok("import_running")[0];
    // The killed job must be listed as interrupted, not as running; its id is then used to resume
    // it.
    ASSERT_EQ(listed["progress"]["phase"]["kind"], "interrupted");
    job = request("import_resume", Object{{"job_id", listed["progress"]["job_id"]}})["job_id"];
  }
  // If the first life already finished the import, nothing was interrupted and the comparisons
  // below would say nothing about resuming.
  EXPECT_GT(kills, 0);
  // 900 pairs over three days are 300 pairs a day, so 600 rows each. At 10:00 they lie well past
  // the boundary hour and keep their calendar day.
  EXPECT_THAT(shoot_sizes(), ElementsAre("Trip, Mon 3 Jun 2024:600", "Trip, Sat 1 Jun 2024:600",
                                         "Trip, Sun 2 Jun 2024:600"));
  // count(pair_image_id) skips NULL, so 1800 means that each image has its partner. The equal
  // number of metadata rows shows that no kill left a photo half entered or entered twice.
  EXPECT_THAT(all("SELECT count(*) FROM images UNION ALL SELECT count(pair_image_id) FROM images "
                  "UNION ALL SELECT count(*) FROM image_meta"),
              ElementsAre(1800, 1800, 1800));
}

TEST_F(Importing, ASwitchOfLibraryStopsTheImportAndLeavesTheOtherUntouched) {
  add_pairs(900);
  const Path other = testing::create_library(temp / "other").path();
  launch();
  // The other library is chosen before the import starts, so that only the opening itself lies
  // between the start and the switch.
  app->pick(temp / "other");
  app->ok("library_choose_folder");
  // Not awaited, on purpose: the import should still be at work when the library is left.
  start_in_place(*app, pick_source(*app, card));
  app->ok("library_open");
  EXPECT_EQ(app->ok("import_running"), Value(json::Array()));
  EXPECT_EQ(app->quit(), 0);

  auto next = testing::must(sqlite::Connection::open(other, sqlite::Access::read_write));
  // Images and shoots are added into one number; it is 0 only if the stopped import wrote neither
  // into the library that was opened after it.
  EXPECT_EQ(
      testing::must(next.one<int>("SELECT (SELECT count(*) FROM images) + count(*) FROM shoots")),
      0);
  // The import may have ended just before the switch, so both are right. "running" is how a
  // stopped job stays in the catalog; the next opening takes it for interrupted.
  EXPECT_THAT(one<std::string>("SELECT state FROM import_jobs"),
              ::testing::AnyOf("running", "completed"));
}

TEST_F(Importing, OpeningALibraryCatchesUpOnPreviewsFingerprintsAndPairs) {
  add_pairs(1);
  const std::int64_t root = add_root(card);
  // Entered as two separate rows with no pair between them, which leaves the pairing to the
  // opening.
  for (const char* path : {"0/0000.NEF", "0/0000.JPG"}) add_photo({.path = path, .root_id = root});
  // Rows without size and fingerprint are what the check looks for. Both are cleared, so it has
  // two photos to go through.
  run("UPDATE image_meta SET quick_fp = NULL, file_size = NULL");
  launch();

  const Value check = app->next_event("job-progress", [](const Value& progress) {
    return progress["phase"]["state"] == "finished";
  });
  // The state alone would not tell success from files that were passed over: 2 done and 0
  // unreadable means that both were read.
  EXPECT_EQ(std::tuple(check["phase"]["done"], check["phase"]["unreadable"]), std::tuple("2", "0"));
  // Both rows point at each other once repaired, hence 2 and not 1.
  wait_until([&] { return one("SELECT count(pair_image_id) FROM images") == 2; });
  wait_until([&] { return stored_previews() > 0; });
}

// At a launch the upkeep waits for the first page of the grid, and then goes on as after an
// opening.
TEST_F(Importing, ALaunchCatchesUpOnceItsFirstGridPageIsServed) {
  add_pairs(1);
  const std::int64_t root = add_root(card);
  for (const char* path : {"0/0000.NEF", "0/0000.JPG"}) add_photo({.path = path, .root_id = root});
  run("UPDATE image_meta SET quick_fp = NULL, file_size = NULL");
  launch_remembered();

  const Value grid = prepare_grid();
  // Serving this page is what lets the upkeep begin. Without the request, the wait for the event
  // below would not be met.
  request("catalog_grid_window", Object{{"token", grid["token"]}, {"offset", 0}, {"limit", 10}});
  const Value check = app->next_event("job-progress", [](const Value& progress) {
    return progress["phase"]["state"] == "finished";
  });
  EXPECT_EQ(check["phase"]["done"], "2");
  wait_until([&] { return one("SELECT count(pair_image_id) FROM images") == 2; });
  wait_until([&] { return stored_previews() > 0; });
}

TEST_F(Importing, AFingerprintCheckCountsAnAbsentCardAndIsClosedByTheNextOne) {
  add_jpeg("a.JPG");
  add_photo({.path = "a.JPG", .root_id = add_root(card)});
  // b.JPG is never written to disk, so the check can do one of its two photos and must count the
  // other as unreadable.
  add_photo({.path = "b.JPG", .root_id = add_root(temp / "pulled card")});
  run("UPDATE image_meta SET quick_fp = NULL");
  run("INSERT OR IGNORE INTO derived_version (name, version) VALUES ('pair_repair', 1)");
  launch();

  const auto is_check = [](const Value& progress) { return progress["kind"] == "identity_check"; };
  const Value first = app->next_event("job-progress", is_check);
  // Skips the steps in between and stops at the first word that is no longer "running", whichever
  // end that is.
  const Value last = app->next_event("job-progress", [&](const Value& progress) {
    return is_check(progress) && progress["phase"]["state"] != "running";
  });
  EXPECT_EQ(std::tuple(first["seq"], last["job_id"]), std::tuple("1", first["job_id"]));
  // An unreadable photo may come back with its card, so the check is paused and not finished: 1
  // done of 2, 1 unreadable.
  EXPECT_EQ(last["phase"], testing::parse_json(R"({"kind": "identity_check", "state": "paused",
                                                    "done": "1", "total": "2", "unreadable": "1"})"));
  // A page that opens later has had no event, so the list must go on giving the last word of the
  // paused check.
  EXPECT_EQ(app->ok("import_running")[0]["progress"], last);

  // The other library has nothing to check, so the closing word is the last one.
  testing::create_library(temp / "other");
  testing::open_in(*app, temp / "other");
  const Value closing = app->next_event("job-progress", is_check);
  // The closing word keeps the job's id and continues its numbering, so a page can tell that it
  // follows the paused word. Sequence numbers are sent as text and have to be parsed to add 1.
  EXPECT_EQ(std::tuple(closing["job_id"], closing["seq"]),
            std::tuple(first["job_id"], std::to_string(std::stoull(*last["seq"].as_string()) + 1)));
  EXPECT_EQ(closing["phase"], testing::parse_json(R"({"kind": "identity_check", "state": "finished",
                                                       "done": "0", "total": "0", "unreadable": "0"})"));
  // Finished with nothing to do, the check leaves the list, while a paused or failed one stays in
  // it.
  EXPECT_EQ(app->ok("import_running"), json::Array());
}

TEST_F(Importing, AFingerprintCheckThatFailsSaysSoInsteadOfSeemingToRunOn) {
  add_jpeg("a.JPG");
  add_photo({.path = "a.JPG", .root_id = add_root(card)});
  run("UPDATE image_meta SET quick_fp = NULL");
  run("INSERT OR IGNORE INTO derived_version (name, version) VALUES ('pair_repair', 1)");
  // Lets the check read the photo but refuses to store its fingerprint. It has to come after the
  // update above, which sets the same column and would be refused as well.
  run(R"(CREATE TRIGGER no_fingerprint BEFORE UPDATE OF quick_fp ON image_meta
         BEGIN SELECT RAISE(ABORT, 'refused'); END)");
  launch();

  const auto is_check = [](const Value& progress) { return progress["kind"] == "identity_check"; };
  // The check tells of its start before it fails, so the page already shows it as running and
  // needs another word to end that.
  EXPECT_EQ(app->next_event("job-progress", is_check)["phase"]["state"], "running");
  const Value last = app->next_event("job-progress", [&](const Value& progress) {
    return is_check(progress) && progress["phase"]["state"] != "running";
  });
  EXPECT_EQ(last["phase"]["state"], "failed");
  EXPECT_EQ(app->ok("import_running")[0]["progress"], last);
}

TEST_F(Importing, RawFirstDevelopsWhatHadOnlyAQuickPreview) {
  temp.write("card/a.dng", raw_file(testing::RawFormat::dng));
  launch();
  import_in_place(*app, card);
  // Waits for the quick preview, so that the zero below is read after the first pass and not
  // merely before it.
  wait_until([&] { return stored_previews() == 1; });
  EXPECT_EQ(stored_previews("raw"), 0U);

  // Nothing is imported again: switching the setting on is enough to develop what was queued while
  // it was off.
  app->ok("settings_set_raw_first", R"({"enabled": true})");
  wait_until([&] { return stored_previews("raw") == 1; });
}

// Another program writes into a RAW that was developed: its previews are made again, and its
// upgrade with them, though only the first pass queued upgrades before.
TEST_F(Importing, ARawWhoseOriginalChangedIsDevelopedAgain) {
  // The capture time stays and only the picture changes, so the file still passes for the same
  // photo. Where the time changes too, as in the tests of refilled folders, it is taken for
  // another one.
  const testing::Exif taken{.taken = "2024:06:01 10:00:00"};
  temp.write("card/a.dng", raw_file(testing::RawFormat::dng, {.exif = taken, .seed = 1}));
  launch();
  import_in_place(*app, card);
  app->ok("settings_set_raw_first", R"({"enabled": true})");
  wait_until([&] { return stored_previews("raw") == 1; });

  temp.write("card/a.dng", raw_file(testing::RawFormat::dng, {.exif = taken, .seed = 2}));
  // Its quick previews are gone, so the next one is made from the original as it is now.
  fs::remove_all(testing::Driver::data_folder(temp.path()) / "previews/v4/jpeg");
  const std::string uid = one<std::string>("SELECT uid FROM images");
  const Value made = app->fetch(fmt::format("vrn://localhost/preview/1/{}/full", uid));
  // Asking for the image has its preview made at once from the file on disk, which is how the
  // change is noticed here without an import.
  ASSERT_EQ(made["status"], 200);
  // The revision is raised in the catalog when the preview is made again from a changed original.
  wait_until([&] { return one("SELECT preview_revision FROM images") == 1; });
  wait_until([&] { return stored_previews("raw") == 1; });
}

// A RAW that an upgrade reads when its drive hangs keeps no connection to the catalog meanwhile,
// so that the library, once left, opens again at once.
TEST_F(Importing, ALibraryOpensAgainWhileItsRawUpgradeWaitsOnTheDrive) {
  temp.write("card/day/a.dng", raw_file(testing::RawFormat::dng));
  launch();
  import_in_place(*app, card);
  wait_until([&] { return stored_previews() == 1; });
  // From here on, reads below this folder hang. It is set after the import and the quick preview,
  // so that only the upgrade meets it.
  testing::must(app->await(app->send({{"slow_drive", Object{{"path", (card / "day").native()}}}})));
  app->ok("settings_set_raw_first", R"({"enabled": true})");
  // Waits until the upgrade is really reading from the hanging drive; a switch before that would
  // not test what it holds meanwhile.
  testing::must(app->await(app->send({{"slow_drive_reached", true}})));

  // Away to another library and back to the first, whose catalog would be the one still in use if
  // the waiting upgrade kept a connection.
  for (const char* library : {"other", "library"}) {
    // Compared as a string_view, since two const char pointers would be compared by address.
    if (library != std::string_view("library")) testing::create_library(temp / library);
    app->pick(temp / library);
    app->ok("library_choose_folder");
    const testing::Driver::Answer opened = app->invoke("library_open");
    // Writes either the kind or the error as text, so a failure shows the reason why the library
    // did not open.
    EXPECT_EQ(json::write(opened ? (*opened)["kind"] : opened.error()), R"("ready")") << library;
  }
  testing::must(app->await(app->send({{"slow_drive", nullptr}})));
}

// A folder of RAW files filled again with other frames and brought in again before their upgrades
// ran: the photo that was set aside keeps its previews and stays unmarked, and its upgrade waits,
// since a copy of the library where it is not set aside still wants it.
TEST_F(Importing, ARawSetAsideBeforeItsUpgradeKeepsItsPreviews) {
  // Writes to the same path each time, with another picture and another capture time: to the
  // import, a different photo under a known name.
  const auto frame = [&](std::uint32_t seed, const char* taken) {
    temp.write("card/a.dng",
               raw_file(testing::RawFormat::dng, {.exif = {.taken = taken}, .seed = seed}));
  };
  frame(1, "2024:06:01 10:00:00");
  launch();
  import_in_place(*app, card);
  wait_until([&] { return stored_previews() == 1; });
  const std::string first = one<std::string>("SELECT uid FROM images");

  frame(2, "2024:07:04 18:30:00");
  import_in_place(*app, card);
  // The first photo's row is kept and marked, not deleted, and the new frame gets a row and a uid
  // of its own.
  ASSERT_EQ(one("SELECT set_aside FROM images WHERE uid = ?1", first), 1);
  const std::string replacing = one<std::string>("SELECT uid FROM images WHERE uid <> ?1", first);
  wait_until([&] { return stored_previews() == 2; });

  sqlite::Connection backlog = upgrade_backlog();
  const auto state_of = [&](const std::string& uid) { return upgrade_state(backlog, uid); };
  // Must be seen before the upgrades start: later on, an entry that was worked off and one that
  // was never there both read as "done".
  ASSERT_EQ(state_of(first), "pending");
  app->ok("settings_set_raw_first", R"({"enabled": true})");
  // The new photo's upgrade is the one to wait for. The first photo was queued before it, so once
  // this is done its turn has passed as well.
  wait_until([&] { return state_of(replacing) == "done"; });
  EXPECT_EQ(state_of(first), "pending");
  EXPECT_EQ(stored_previews(), 2U) << "the quick previews of both";
  EXPECT_EQ(stored_previews("raw"), 1U) << "the new photo's alone";
  // The file at the first photo's path did change, but it belongs to another photo by now, so
  // neither photo may be marked as having a changed original.
  EXPECT_EQ(one("SELECT count(*) FROM images WHERE original_changed_at IS NOT NULL"), 0);
}

// Filled again with another frame under the same name and not yet brought in: the upgrade finds
// another photo there, and leaves the photo's previews and its entry as they are.
TEST_F(Importing, ARawUpgradeLeavesAPhotoWhoseFolderWasFilledAgain) {
  temp.write("card/a.dng", raw_file(testing::RawFormat::dng,
                                    {.exif = {.taken = "2024:06:01 10:00:00"}, .seed = 1}));
  launch();
  import_in_place(*app, card);
  wait_until([&] { return stored_previews() == 1; });
  const std::string first = one<std::string>("SELECT uid FROM images");
  // Queued after it, and so upgraded after it.
  temp.write("later/b.dng", raw_file(testing::RawFormat::dng, {.seed = 3}));
  // Gives the wait something to end on: once this one is done, the upgrade of the first photo has
  // had its turn and been left alone.
  import_in_place(*app, temp / "later");
  wait_until([&] { return stored_previews() == 2; });
  const std::string later = one<std::string>("SELECT uid FROM images WHERE uid <> ?1", first);

  // Replaced on disk only. The catalog still has the first photo at this path, so the upgrade
  // itself has to notice that the file is not that photo.
  temp.write("card/a.dng", raw_file(testing::RawFormat::dng,
                                    {.exif = {.taken = "2024:07:04 18:30:00"}, .seed = 2}));
  sqlite::Connection backlog = upgrade_backlog();
  const auto state_of = [&](const std::string& uid) { return upgrade_state(backlog, uid); };
  app->ok("settings_set_raw_first", R"({"enabled": true})");
  wait_until([&] { return state_of(later) == "done"; });
  EXPECT_EQ(state_of(first), "pending");
  EXPECT_EQ(stored_previews(), 2U) << "the photo's quick preview stays";
  // The one developed preview is that of b.dng. A second would show the new frame under the old
  // photo's uid.
  EXPECT_EQ(stored_previews("raw"), 1U) << "nothing is developed of the other photo";
  EXPECT_EQ(one("SELECT count(*) FROM images WHERE original_changed_at IS NOT NULL"), 0);
}

// Both libraries number their first folder 1, and in both a.dng lies at its top; the backlog of
// upgrades is the preview store's, which they share.
TEST_F(Importing, RawUpgradesWaitForTheirOwnLibrary) {
  // Same name and same root number in both libraries but different pictures, so a mix-up of the
  // two would not be hidden by equal files.
  temp.write("card/a.dng", raw_file(testing::RawFormat::dng, {.seed = 1}));
  temp.write("other card/a.dng", raw_file(testing::RawFormat::dng, {.seed = 2}));
  launch();
  import_in_place(*app, card);
  testing::create_library(temp / "other");
  testing::open_in(*app, temp / "other");
  import_in_place(*app, temp / "other card");
  // The store is shared, so this counts one quick preview from each library, although only the
  // second is open.
  wait_until([&] { return stored_previews() == 2; });

  app->ok("settings_set_raw_first", R"({"enabled": true})");
  wait_until([&] { return stored_previews("raw") == 1; });
  sqlite::Connection backlog = upgrade_backlog();
  // Read from the first library's catalog, while the application has the other one open.
  const std::string first = one<std::string>("SELECT uid FROM images");
  // One entry is left, that of the first library. Its 0 attempts show that it was passed over and
  // not tried and failed, which could use up its tries.
  EXPECT_EQ(testing::must(backlog.one<std::string>(
                "SELECT uid || ' ' || state || ' ' || attempts FROM pending_upgrade")),
            first + " pending 0");

  // Opening its own library is enough to take the waiting entry up; the setting is already on.
  testing::open_in(*app, temp / "library");
  wait_until([&] {
    return testing::must(backlog.one<std::int64_t>("SELECT COUNT(*) FROM pending_upgrade")) == 0;
  });
  EXPECT_EQ(stored_previews("raw"), 2U);
}

TEST_F(Importing, ProposedShootsCanBeStartedAndAProblemRevealed) {
  add_jpeg("2024/Trip/a.jpg");
  // Supported by its name but without any content: it comes into the report as a problem instead
  // of stopping the import.
  temp.write("card/2024/Trip/empty.jpg", "");
  add_root(card);
  launch();
  // With a root and a subfolder, keys are relative to that subfolder: "Trip" and not "2024/Trip".
  const Value proposed = request("import_propose_shoots", R"({"root_id": "1", "subfolder": "2024",
      "per_subfolder": true, "with_dates": true})");
  EXPECT_EQ(proposed["shoots"],
            testing::parse_json(R"([{"key": "Trip", "name": "Trip", "photo_count": null}])"));

  // The key is the one from the proposal and says which folder is meant; the name is free, so the
  // photos of Trip end up in the shoot "T".
  const Value job = request("import_start", R"({"root_id": "1", "subfolder": "2024", "grouping":
      {"kind": "per_subfolder", "shoots": [{"key": "Trip", "shoot": {"kind": "new", "name": "T"}}]}})")
      ["job_id"];
  EXPECT_EQ(await_job(*app, job)["attention"], "1");
  EXPECT_THAT(shoot_sizes(), ElementsAre("T:1"));
  request("import_report_reveal", Object{{"job_id", job}, {"index", 0}});
  // The report's row is turned back into the file's full path, through the root and the subfolder.
  EXPECT_EQ(app->next_event("desktop")["target"], (card / "2024/Trip/empty.jpg").native());
  // The report has one row, so index 1 is just past its end and must be refused.
  EXPECT_EQ(refusal("import_report_reveal", Object{{"job_id", job}, {"index", 1}}), "not_found");
}

TEST_F(Importing, TheFolderInViewIsImportedFirstAndMustBeInTheImport) {
  for (const char* path : {"a/1.jpg", "z/2.jpg"}) add_jpeg(path);
  add_root(card);
  launch();
  // The argument is put in as ready JSON members. Doubled braces are fmt's way to write a single
  // one.
  const auto start = [&](std::string_view folders) {
    return fmt::format(R"({{"root_id": "1", {}, "grouping": {{"kind": "single",
                           "shoot": {{"kind": "none"}}}}}})",
                       folders);
  };
  // Folder z exists in the root but lies outside the imported subfolder a, so it cannot be the one
  // to go first.
  EXPECT_EQ(refusal("import_start", start(R"("subfolder": "a", "in_view_folder": "z")")),
            "invalid_import_request");
  await_job(*app, request("import_start", start(R"("in_view_folder": "z")"))["job_id"]);
  // Ids are given in the order of importing, so z before a shows the preference; by name it would
  // be the other way round.
  EXPECT_THAT(all<std::string>("SELECT rel_path FROM images ORDER BY id"),
              ElementsAre("/z/2.jpg", "/a/1.jpg"));
}

// As a camera's file that a card's fault cut short after its header: readers that go on past the
// damage show most of the picture.
TEST_F(Importing, AJpegWhoseDataEndsEarlyIsShownAndReportedAsDamaged) {
  add_jpeg("whole.jpg");
  // Large and grainy, so that the picture data is much longer than the 500 bytes cut from its end,
  // and the header and the first part of the picture remain.
  const Bytes photo = testing::jpeg_file(
      {.size = {600, 400}, .exif = {.taken = "2024:06:01 10:00:00"}, .grain = 20});
  temp.write("card/cut.jpg", ByteView(photo).first(photo.size() - 500));
  launch();
  const Value job = start_in_place(*app, pick_source(*app, card),
                                   R"({"kind": "single", "shoot": {"kind": "none"}})");
  await_job(*app, job);
  // The damaged photo gets a preview as well, made from what could be read.
  wait_until([&] { return stored_previews() == 2; });

  // Reads the report anew on each call, since rows are added to it after the job has ended.
  const auto damaged = [&] {
    const Value report =
        request("import_report", Object{{"job_id", job}, {"offset", 0}, {"limit", 9}});
    std::vector<std::string> names;
    for (const Value& row : *report["rows"].as_array()) {
      if (row["kind"] == "partly_read") names.push_back(*row["name"].as_string());
    }
    return names;
  };
  // The import reads the facts of a file; the damage shows only when its preview is made, so the
  // report may learn of it after the job is done.
  wait_until([&] { return !damaged().empty(); });
  EXPECT_THAT(damaged(), ElementsAre("cut.jpg"));

  // Its tile says so too, long after the report has gone.
  const Value rows =
      request("catalog_grid_window",
              Object{{"token", prepare_grid()["token"]}, {"offset", 0}, {"limit", 10}});
  std::vector<std::string> marked;
  for (const Value& row : *rows.as_array()) {
    if (row["partly_read"] == true) marked.push_back(*row["filename"].as_string());
  }
  EXPECT_THAT(marked, ElementsAre("cut.jpg"));
}

TEST_F(Importing, RealPhotosImportAndTheDamagedOnesAreReported) {
  SKIP_WITHOUT_REAL_PHOTOS();
  launch();
  const Value job = start_in_place(*app, pick_source(*app, testing::real_photos()), by_folder);
  const Value done = await_job(*app, job);
  EXPECT_EQ(done["kind"], "completed");
  EXPECT_THAT(shoot_sizes(), ElementsAre("cameras:40", "damaged:24", "orientation:8", "raw:9"));
  EXPECT_NE(done["counts"]["cut_short"], "0");
  // Photos from the sound folders must all have a width; only the damaged ones may lack it.
  EXPECT_EQ(one("SELECT count(*) FROM images JOIN image_meta ON image_id = id "
                "WHERE width IS NULL AND rel_path NOT LIKE '/damaged/%'"),
            0);
  EXPECT_EQ(one<std::string>(R"(
      SELECT make || '|' || model || '|' || datetime(i.capture_ts, 'unixepoch') || '|' || width
      FROM images i JOIN image_meta ON image_id = i.id JOIN cameras c ON c.id = camera_id
      WHERE filename = 'CanonRaw.cr3')"),
            "Canon|EOS M50|2018-02-21 12:08:56|6000");

  // A file whose facts could be read is told of once its first preview has failed, or has shown
  // only what could be read of it.
  app->next_event("job-progress", [&](const Value& progress) {
    // Looks for a word about the same job whose attention differs from the one at its end, which
    // shows that preview problems were added afterwards.
    return progress["job_id"] == job && progress["phase"]["attention"] != done["attention"];
  });
  std::map<std::string, std::vector<std::string>> told;
  const auto read_report = [&] {
    const Value report =
        request("import_report", Object{{"job_id", job}, {"offset", 0}, {"limit", 500}});
    // Each poll begins empty, or the names found before would be added again.
    told.clear();
    for (const Value& row : *report["rows"].as_array()) {
      const std::string kind = *row["kind"].as_string();
      if (kind != "no_preview" && kind != "partly_read") continue;
      told[kind].push_back(*row["name"].as_string());
      // The grid can show each of them, in the shoot that the import made.
      EXPECT_TRUE(row["photo_id"].as_string() && row["shoot_id"].as_string()) << kind;
    }
    // True once at least one row of each of the two kinds is there, which makes this usable as the
    // condition of the wait.
    return told.size() == 2;
  };
  wait_until(read_report);
  EXPECT_THAT(told["no_preview"], ::testing::Contains("DNG.dng"));
  EXPECT_THAT(told["partly_read"], ::testing::Contains("bad-marker.jpg"));
}

// A report written before such photos were told of lacks them. The next opening queues every photo
// without a preview again, which meets the failures that were recorded. The RAW files have their
// sensor data cut out, and the damaged JPEGs are shown as far as they can be read.
TEST_F(Importing, PhotosWithoutAPreviewJoinAReportThatAnEarlierVersionWrote) {
  SKIP_WITHOUT_REAL_PHOTOS();
  launch();
  const Value job = start_in_place(*app, pick_source(*app, testing::real_photos()), by_folder);
  const Value done = await_job(*app, job);
  const auto without_preview = [&] {
    const Value report =
        request("import_report", Object{{"job_id", job}, {"offset", 0}, {"limit", 500}});
    return std::ranges::count_if(*report["rows"].as_array(),
                                 [](const Value& row) { return row["kind"] == "no_preview"; });
  };
  wait_until([&] { return without_preview() > 0; });
  // Taken down now, so that the reopened library can be held to the same number.
  const auto told = without_preview();
  // The application must be closed before its job row is altered, or it could go on with the
  // report that it holds in memory.
  app.reset();
  // Takes the no_preview rows out of the stored report and puts attention back to its value at the
  // job's end. The inner json() keeps each problem an object; without it json_group_array would
  // store them as quoted text.
  run(R"(UPDATE import_jobs SET plan = json_set(plan,
           '$.report.problems', (SELECT json_group_array(json(value))
                                 FROM json_each(plan, '$.report.problems')
                                 WHERE json_extract(value, '$.kind') <> 'no_preview'),
           '$.report.attention', ?1))",
      std::stoll(*done["attention"].as_string()));

  relaunch();
  // After a launch the background work waits for the first grid page, and the photos without a
  // preview are queued again only then.
  request("catalog_grid_window",
          Object{{"token", prepare_grid()["token"]}, {"offset", 0}, {"limit", 10}});
  ASSERT_EQ(app->ok("import_running")[0]["progress"]["job_id"], job);
  wait_until([&] { return without_preview() == told; });
  // Each photo told of again raises attention by one: the value at the job's end plus the number
  // of no_preview rows. A larger sum would mean that some were counted twice.
  EXPECT_EQ(one<std::int64_t>("SELECT json_extract(plan, '$.report.attention') FROM import_jobs"),
            std::stoll(*done["attention"].as_string()) + told);
}

}  // namespace
}  // namespace vorlen::import_ipc
