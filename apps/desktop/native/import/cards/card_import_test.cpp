#include <fmt/core.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <random>
#include <thread>

#include "base/text.h"
#include "testing/driven_catalog.h"
#include "testing/driven_imports.h"
#include "testing/photo_files.h"

namespace vorlen::import_ipc {
namespace {

using json::Object;
using json::Value;

class CardImport : public ::testing::Test, protected testing::DrivenCatalog {
 protected:
  void SetUp() override {
    launch();
    choose("settings_choose_new_shoots_location", "pictures");
    choose("settings_choose_backup_location", "backup");
    app->ok("settings_set_backup_enabled", R"({"enabled": true})");
  }

  void choose(std::string_view command, const Path& folder) {
    temp.dir(folder);
    app->pick(temp / folder);
    EXPECT_EQ(app->ok(command, R"({"sources": []})")["state"], "ready");
  }
  void shoot(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      temp.write(fmt::format("card/dcim/{:03}.JPG", i),
                 testing::jpeg_file({.exif = {.taken = "2024:06:01 10:00:00"}, .seed = i}));
    }
  }
  void mount(std::string_view uuid = "1A2B-3C4D") {
    const Object card{{"path", (temp / "card").native()}, {"label", "CARD"}, {"uuid", uuid}};
    testing::must(app->await(app->send({{"mount", card}})));
  }
  void unmount() { testing::must(app->await(app->send({{"unmount", (temp / "card").native()}}))); }
  void hold_volume_changes(bool held) {
    testing::must(app->await(app->send({{"volume_changes_held", held}})));
  }
  Value insert_card() {
    mount();
    return app->next_event("volume-connected")["source"]["token"];
  }
  // A card is copied whatever the mode.
  Value start(const Value& token) { return testing::start_in_place(*app, token); }
  Value eject(const Value& job) { return request("import_eject_card", Object{{"job_id", job}}); }

  void expect_copies_in(const Path& target) {
    for (const std::string& name : temp.files("card/dcim")) {
      EXPECT_EQ(temp.read(target / "2024/2024-06-01/JPG" / name), temp.read("card/dcim/" + name));
    }
  }
};

TEST_F(CardImport, ACardIsOfferedCopiedBackedUpEjectedAndKnownAgain) {
  shoot(3);
  const Value job = start(insert_card());
  EXPECT_EQ(testing::await_job(*app, job)["counts"]["all_verified"], true);
  expect_copies_in("pictures");
  expect_copies_in("backup");
  EXPECT_EQ(eject(job), "ejected");
  EXPECT_EQ(eject(job), "already_removed");
  app->quit();

  app.emplace(temp.path());
  testing::settled_status(*app);
  app->ok("settings_set_eject_when_verified", R"({"enabled": true})");
  const Value token = insert_card();
  const Value plan = request("import_plan_source", Object{{"token", token}});
  EXPECT_EQ(plan["likely_duplicates"], "3");
  EXPECT_EQ(plan["proposed_name"], "2024-06-01");
  const Value again = testing::await_job(*app, start(token));
  EXPECT_EQ(again["counts"]["copy_duplicates"], "3");
  EXPECT_EQ(again["eject_result"], "ejected");
}

// The name proposed for a card, the folders that the copy is said to make and those it makes are
// one day: that of the first photo the copy brings; and its days are those of the photos it brings.
TEST_F(CardImport, ACardIsNamedForTheDayItsPhotosAreFiledUnder) {
  const auto photo = [&](std::string_view rel, std::string taken, std::uint32_t seed) {
    temp.write(Path("card/DCIM") / rel,
               testing::jpeg_file({.exif = {.taken = taken}, .seed = seed}));
  };
  // The camera's later folder holds the earlier photo, as after its clock was set again.
  photo("100CANON/IMG_0001.JPG", "2011:01:13 10:00:00", 1);
  photo("101CANON/IMG_0002.JPG", "1996:11:10 10:00:00", 2);
  temp.write("card/DCIM/101CANON/IMG_0002.NEF",
             testing::raw_file(testing::RawFormat::nef,
                               {.exif = {.taken = "1996:11:10 10:00:00"}, .seed = 2}));
  // By day, a card offers the days of the photos that the copy brings.
  const auto days_of = [&](const Value& token) {
    request("import_read_dates", Object{{"token", token}});
    const Value days = request("import_day_groups", Object{{"token", token}, {"boundary_hour", 4}});
    std::vector<Value> keys;
    for (const Value& day : *days["days"].as_array()) keys.push_back(day["key"]);
    return keys;
  };
  // The folders shown are those of the kinds of photo that the copy brings.
  const auto copy = [&](const Value& token, const std::vector<Value>& days,
                        const std::vector<std::string>& kinds) {
    const Value plan = request("import_plan_source", Object{{"token", token}});
    EXPECT_EQ(days_of(token), days);
    const Value sheet =
        app->ok("settings_first_copy_location", Object{{"sources", json::Array{token}}});
    const std::string day = *plan["proposed_name"].as_string();
    std::vector<std::string> folders;
    for (const std::string& kind : kinds)
      folders.push_back(day.substr(0, 4) + " / " + day + " / " + kind);
    EXPECT_EQ(sheet["folder_example"], text::join(folders, " and "));
    const Object named{{"kind", "new"}, {"name", plan["proposed_name"]}};
    const Object start{{"token", token},
                       {"grouping", Object{{"kind", "single"}, {"shoot", named}}},
                       {"mode", "copy"}};
    testing::await_job(*app, request("import_start_source", start)["job_id"]);
    return plan["proposed_name"];
  };
  EXPECT_EQ(copy(insert_card(), {"1996-11-10", "2011-01-13"}, {"RAW", "JPG"}), "1996-11-10");
  EXPECT_TRUE(temp.exists("pictures/1996/1996-11-10/JPG/IMG_0001.JPG"));

  // Copied again with one photo more, only that one is new, and the shoot is named for its day.
  // Taken out until the window hears of it, since a card put back before the watch looks is
  // the same card still in.
  unmount();
  app->next_event("volume-disconnected");
  photo("101CANON/IMG_0003.JPG", "2011:01:14 10:00:00", 3);
  EXPECT_EQ(copy(insert_card(), {"2011-01-14"}, {"JPG"}), "2011-01-14");
  EXPECT_TRUE(temp.exists("pictures/2011/2011-01-14/JPG/IMG_0003.JPG"));
}

// A card of one night with three stray files of another year is named and filed under the day
// that most of its photos were taken, for whichever hour the sheet lets a day begin at, and tells
// the whole span of its days.
TEST_F(CardImport, AStrayFileOfAnotherYearNeitherNamesNorFilesTheCard) {
  for (std::uint32_t i = 0; i < 3; ++i) {
    temp.write(fmt::format("card/DCIM/100CANON/OLD_{}.JPG", i),
               testing::jpeg_file({.exif = {.taken = "2002:10:07 10:00:00"}, .seed = 10 + i}));
  }
  for (std::uint32_t i = 0; i < 5; ++i) {
    const std::string taken = fmt::format("2026:03:13 01:0{}:00", i);
    temp.write(fmt::format("card/DCIM/101CANON/IMG_000{}.JPG", i),
               testing::jpeg_file({.exif = {.taken = taken}, .seed = i}));
  }
  const Value token = insert_card();
  const Value plan = request("import_plan_source", Object{{"token", token}});
  EXPECT_EQ(plan["proposed_name"], "2026-03-12") << "a day begins at 04:00 unless set";
  const auto days_at = [&](std::uint8_t hour) {
    const Value& days = plan["card_days"][hour];
    EXPECT_EQ(days["boundary_hour"], hour);
    return *days["day"].as_string() + " " + *days["first"].as_string() + " " +
           *days["last"].as_string();
  };
  EXPECT_EQ(days_at(4), "2026-03-12 2002-10-07 2026-03-12");
  EXPECT_EQ(days_at(0), "2026-03-13 2002-10-07 2026-03-13");

  // By day set it to midnight; the sheet's folders and the copy's follow, with the name offered.
  app->ok("settings_set_day_boundary_hour", R"({"hour": 0})");
  const Value sheet =
      app->ok("settings_first_copy_location", Object{{"sources", json::Array{token}}});
  EXPECT_EQ(sheet["folder_example"], "2026 / 2026-03-13 / JPG");
  const Object named{{"kind", "new"}, {"name", plan["card_days"][0]["day"]}};
  const Object start{{"token", token},
                     {"grouping", Object{{"kind", "single"}, {"shoot", named}}},
                     {"mode", "copy"}};
  testing::await_job(*app, request("import_start_source", start)["job_id"]);
  EXPECT_THAT(temp.files("pictures"),
              ::testing::Each(::testing::StartsWith("2026/2026-03-13/JPG/")));
  EXPECT_EQ(temp.files("pictures").size(), 8U);
}

// What a window that loads now is told of the job, which it offers to eject unless it says so.
Value listed_eject(testing::Driver& app) {
  const Value listed = app.ok("import_running");
  for (const Value& job : *listed.as_array()) {
    if (job["progress"]["phase"]["kind"] == "completed") {
      return job["progress"]["phase"]["eject_result"];
    }
  }
  return "not listed";
}

TEST_F(CardImport, AFinishedCopyTellsWhetherItsCardIsStillIn) {
  shoot(1);
  const Value job = start(insert_card());
  testing::await_job(*app, job);
  EXPECT_EQ(listed_eject(*app), nullptr);
  EXPECT_EQ(eject(job), "ejected");
  EXPECT_EQ(listed_eject(*app), "ejected");

  // Gone while the library was closed, as while another one was open.
  const auto reopen = [&] {
    app->quit();
    app.emplace(temp.path());
    testing::settled_status(*app);
  };
  reopen();
  EXPECT_EQ(listed_eject(*app), "already_removed");

  // Put back, then pulled while nothing runs: the job hears of it at once. A launch whose watch
  // looked before the job was listed tells of the card being back, which is dropped here.
  reopen();
  mount();
  EXPECT_EQ(listed_eject(*app), nullptr);
  testing::must(app->await(app->send({{"volume_changes_seen", 10}})));
  (void)app->take_events("job-progress");
  unmount();
  EXPECT_EQ(app->next_event("job-progress")["phase"]["eject_result"], "already_removed");
  EXPECT_EQ(listed_eject(*app), "already_removed");
  mount();
  EXPECT_EQ(app->next_event("job-progress")["phase"]["eject_result"], nullptr);
  EXPECT_EQ(listed_eject(*app), nullptr);

  // Pulled and put back before the system tells, while a window that loaded meanwhile saw it out:
  // what is mounted is then as the watch last saw it, yet the job hears that the card is in.
  hold_volume_changes(true);
  unmount();
  EXPECT_EQ(listed_eject(*app), "already_removed");
  mount();
  hold_volume_changes(false);
  EXPECT_EQ(app->next_event("job-progress")["phase"]["eject_result"], nullptr);
  EXPECT_EQ(listed_eject(*app), nullptr);
}

// A card shot on without formatting keeps its volume id. Back in, its copy says that the verdict is
// of that copy, and the card is offered again for an import whose plan shows what is new.
TEST_F(CardImport, ACardPutInAgainIsToldApartFromTheCopyThatWasVerified) {
  shoot(2);
  const Value job = start(insert_card());
  EXPECT_EQ(testing::await_job(*app, job)["card_back"], false);
  unmount();
  EXPECT_EQ(app->next_event("job-progress")["phase"]["eject_result"], "already_removed");

  shoot(3);
  const Value token = insert_card();
  const Value back = app->next_event("job-progress")["phase"];
  EXPECT_EQ(std::tuple(back["card_back"], back["eject_result"]), std::tuple(Value(true), Value()));
  const Value plan = request("import_plan_source", Object{{"token", token}});
  EXPECT_EQ(std::tuple(plan["likely_duplicates"], plan["supported_files"]),
            std::tuple(Value("2"), Value("3")));
  // Once read, the card's earlier copy tells what seems to be new on it.
  EXPECT_EQ(app->next_event("job-progress")["phase"]["card_new"], "1");

  // Its copy of what is new holds the card: that is Vorlen's to say, not another app's.
  // A card reader's pace keeps the copy under way for a while.
  const Object slow{{"path", (temp / "card").native()}, {"delay_ms", 50}};
  testing::must(app->await(app->send({{"slow_drive", slow}})));
  const Value copy = start(token);
  EXPECT_EQ(eject(job), "copying");
  testing::must(app->await(app->send({{"slow_drive", nullptr}})));
  testing::await_job(*app, copy);
  const auto earlier = [&] {
    const Value running = app->ok("import_running");
    for (const Value& listed : *running.as_array()) {
      if (listed["progress"]["job_id"] == job) return listed["progress"]["phase"];
    }
    return Value();
  };
  // Once that copy has ended, the earlier row offers the eject again, with nothing new to tell.
  const Value after = earlier();
  EXPECT_EQ(std::tuple(after["card_new"], after["eject_result"]), std::tuple(Value("0"), Value()))
      << json::write(app->ok("import_running"));
  EXPECT_EQ(eject(job), "ejected");
}

// A copy of a card that paused mid-way, here because its backup folder went, is not copying: the
// eject says so, since the card holds the only copy of the rest, and once the paused copy is
// discarded the card's earlier row offers the eject again.
TEST_F(CardImport, APausedCopyOfTheCardHoldsItsEjectUntilItIsDiscarded) {
  shoot(2);
  const Value job = start(insert_card());
  testing::await_job(*app, job);
  unmount();
  app->next_event("job-progress");
  shoot(12);
  const Object slow{{"path", (temp / "card").native()}, {"delay_ms", 50}};
  testing::must(app->await(app->send({{"slow_drive", slow}})));
  const Value copy = start(insert_card());
  app->next_event("job-progress", [&](const Value& progress) {
    return progress["job_id"] == copy && progress["phase"]["kind"] == "copying";
  });
  std::filesystem::rename(temp / "backup", temp / "backup-moved");
  const Value paused = testing::await_job(*app, copy);
  ASSERT_EQ(paused["kind"], "paused") << json::write(paused);
  testing::must(app->await(app->send({{"slow_drive", nullptr}})));
  EXPECT_EQ(eject(job), "copy_paused");

  request("import_discard", Object{{"job_id", copy}});
  app->next_event("job-progress", [&](const Value& progress) {
    return progress["job_id"] == job && progress["phase"]["eject_result"] == Value();
  });
  EXPECT_EQ(eject(job), "ejected");
}

// The folder that a card is copied to may be a folder of the library whose drive now mounts at
// another place: the refusal says that of the destination, not of the card, and names the folder
// to locate.
TEST_F(CardImport, ACopyIntoAFolderOfTheLibraryAtAnotherPlaceSaysSoOfItsDestination) {
  temp.write("old-place/a.JPG", testing::jpeg_file({.seed = 40}));
  testing::import_in_place(*app, temp / "old-place");
  std::filesystem::rename(temp / "old-place", temp / "new-place");
  choose("settings_choose_new_shoots_location", "new-place");
  shoot(1);
  const Value token = insert_card();
  const Value refused =
      app->error("import_start_source",
                 Object{{"request", Object{{"token", token},
                                           {"grouping", testing::parse_json(testing::one_shoot)},
                                           {"mode", "copy"}}}});
  EXPECT_EQ(std::tuple(refused["code"], refused["root_id"]),
            std::tuple("destination_in_library_elsewhere", "1"))
      << json::write(refused);
}

// What a read of a card that is back found holds only while it stays in: pulled or ejected, its
// row no longer tells it. It stays back, since its copy's verdict is still of what that copy
// brought.
TEST_F(CardImport, WhatWasFoundOnACardThatIsBackGoesWithIt) {
  shoot(1);
  const Value job = start(insert_card());
  testing::await_job(*app, job);
  unmount();
  app->next_event("job-progress");
  shoot(2);
  const auto told = [&] {
    const Value phase = app->next_event("job-progress")["phase"];
    return std::tuple(phase["card_back"], phase["card_new"], phase["eject_result"]);
  };
  for (const bool ejected : {false, true}) {
    const Value token = insert_card();
    EXPECT_EQ(told(), std::tuple(Value(true), Value(), Value()));
    request("import_plan_source", Object{{"token", token}});
    EXPECT_EQ(told(), std::tuple(Value(true), Value("1"), Value()));
    if (ejected) {
      EXPECT_EQ(eject(job), "ejected");
    } else {
      unmount();
    }
    EXPECT_EQ(told(),
              std::tuple(Value(true), Value(), Value(ejected ? "ejected" : "already_removed")));
  }
}

// Another library opened meanwhile leaves the card's copy where it was: a card that stayed in is
// not back, while one that went and came back while the other library was open is.
TEST_F(CardImport, ACardThatStaysInIsNotTakenForOneBackWhenItsLibraryIsOpenedAgain) {
  shoot(2);
  const Value job = start(insert_card());
  testing::await_job(*app, job);
  const auto listed = [&] {
    const Value running = app->ok("import_running");
    for (const Value& row : *running.as_array()) {
      if (row["progress"]["phase"]["kind"] == "completed") return row["progress"]["phase"];
    }
    return Value("not listed");
  };
  testing::create_library(temp / "other");
  for (const bool pulled : {false, true}) {
    testing::open_in(*app, temp / "other");
    if (pulled) {
      unmount();
      app->next_event("volume-disconnected");
      insert_card();
    }
    testing::open_in(*app, temp / "library");
    EXPECT_EQ(listed()["card_back"], pulled) << (pulled ? "pulled meanwhile" : "stayed in");
  }
}

// Files that the camera left damaged are copied as they are: they are problems of the photos, and
// the copy is verified all the same, so its card is ejected.
TEST_F(CardImport, ACardWithDamagedPhotosIsEjectedOnceItsCopyIsVerified) {
  shoot(2);
  Bytes cut = testing::jpeg_file();
  cut.resize(600);
  temp.write("card/dcim/CUT.JPG", cut);
  temp.write("card/dcim/IMG_9999.JPG", "not a photo");
  const Value job = start(insert_card());
  const Value done = testing::await_job(*app, job);
  EXPECT_EQ(std::tuple(done["counts"]["all_verified"], done["counts"]["copy_files"]),
            std::tuple(Value(true), Value("4")));
  EXPECT_NE(done["attention"], "0");
  EXPECT_EQ(eject(job), "ejected");
}

// A card, and a folder of the library on a drive of its own, which stops answering.
struct CardImportBesideAHungFolder : CardImport {
  void SetUp() override {
    CardImport::SetUp();
    shoot(1);
    temp.write("share/1.jpg", testing::jpeg_file({.seed = 7}));
    EXPECT_EQ(testing::import_in_place(*app, temp / "share")["kind"], "completed");
  }
  void hang() {
    testing::must(app->await(app->send(
        {{"slow_drive", Object{{"path", (temp / "share").native()}, {"own_drive", true}}}})));
  }
  // Reads what comes meanwhile through the driver alone, which no command holds up.
  template <class Done>
  bool within_ten_seconds(Done done) {
    for (int tries = 0; tries < 500 && !done(); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      testing::must(app->await(app->send({{"slow_drive_calls", true}})));
    }
    return done();
  }
};

// The folder on the drive that does not answer is judged by its path, so the card is still
// ejected, and soon.
TEST_F(CardImportBesideAHungFolder, ACardIsEjected) {
  const Value job = start(insert_card());
  testing::await_job(*app, job);
  hang();
  const std::uint64_t ejected = app->send(
      {{"invoke", "import_eject_card"}, {"args", Object{{"request", Object{{"job_id", job}}}}}});
  const bool answered = within_ten_seconds([&] { return app->has_answered(ejected); });
  testing::must(app->await(app->send({{"slow_drive", nullptr}})));
  ASSERT_TRUE(answered) << "the eject waited for the folder's drive";
  EXPECT_EQ(testing::must(app->await(ejected)), "ejected");
}

// The same for the eject that follows a verified copy, which the copy's end waits for.
TEST_F(CardImportBesideAHungFolder, ACardIsEjectedOnceItsCopyIsVerified) {
  app->ok("settings_set_eject_when_verified", R"({"enabled": true})");
  hang();
  const Value job = start(insert_card());
  Value ended;
  const bool answered = within_ten_seconds([&] {
    for (Value& progress : app->take_events("job-progress")) {
      if (progress["job_id"] == job && progress["phase"]["kind"] == "completed") ended = progress;
    }
    return !ended.is_null();
  });
  testing::must(app->await(app->send({{"slow_drive", nullptr}})));
  ASSERT_TRUE(answered) << "the copy's end waited for the folder's drive";
  EXPECT_EQ(ended["phase"]["eject_result"], "ejected");
}

// The completed phase that a window which loads now is told of.
Value listed_completion(testing::Driver& app) {
  const Value listed = app.ok("import_running");
  for (const Value& job : *listed.as_array()) {
    if (job["progress"]["phase"]["kind"] == "completed") return job["progress"]["phase"];
  }
  return "not listed";
}

// A refusal that the photographer can put right says which it is, to the window that asked and to
// one that loads later.
TEST_F(CardImport, ARefusedEjectSaysWhyWhereThePhotographerCanPutItRight) {
  shoot(1);
  temp.dir("card/Old");
  temp.write("card/Old/a.jpg", testing::jpeg_file());
  const Value job = start(insert_card());
  testing::await_job(*app, job);
  const auto refused_because = [&](std::string_view why) {
    (void)app->take_events("job-progress");
    EXPECT_EQ(eject(job), "refused") << why;
    EXPECT_EQ(app->next_event("job-progress")["phase"]["eject_refusal"], why);
    EXPECT_EQ(listed_completion(*app)["eject_refusal"], why);
  };
  // The card's device mounted a second time, which an eject would leave mounted there; and another
  // device that bears the card's id, which could as well be the card.
  const std::string twin = (temp / "twin").native();
  temp.dir("twin/DCIM");
  const std::pair<Object, std::string_view> twins[] = {
      {{{"path", twin}, {"bind", (temp / "card").native()}}, "mounted_twice"},
      {{{"path", twin}, {"label", "CARD"}, {"uuid", "1A2B-3C4D"}}, "shared_id"}};
  for (const auto& [mounted, why] : twins) {
    testing::must(app->await(app->send({{"mount", mounted}})));
    refused_because(why);
    testing::must(app->await(app->send({{"unmount", twin}})));
  }

  choose("settings_choose_new_shoots_location", "card/Pictures");
  refused_because("copy_location_on_card");
  choose("settings_choose_new_shoots_location", "pictures");

  choose("settings_choose_backup_location", "card/Backup");
  refused_because("backup_on_card");
  choose("settings_choose_backup_location", "backup");

  // Brought in place while the card was out, as a library made before folders on cards were copied
  // may hold one.
  unmount();
  testing::import_in_place(*app, temp / "card/Old");
  mount();
  testing::must(app->await(app->send({{"volume_changes_seen", 10}})));
  refused_because("library_on_card");
}

TEST_F(CardImport, ACardThatWouldNotEjectStaysOfferedUntilItGoes) {
  shoot(1);
  const Value token = insert_card();
  const Value job = start(token);
  testing::await_job(*app, job);
  for (const char* answer : {"in_use", "failed"}) {
    testing::must(app->await(app->send({{"eject_fails", answer}})));
    EXPECT_EQ(eject(job), answer);
    EXPECT_THAT(app->take_events("volume-disconnected"), ::testing::IsEmpty()) << answer;
  }
  testing::must(app->await(app->send({{"eject_fails", nullptr}})));
  EXPECT_EQ(eject(job), "ejected");
  EXPECT_EQ(app->next_event("volume-disconnected")["token"], token);
}

// The card's offer holds the card as an open folder, which an eject would find busy: it lets go of
// it first, and offers the card again if another app keeps it in.
TEST_F(CardImport, AnEjectLetsGoOfTheCardsOfferAndBlamesAnotherAppOnlyForItsOwnHold) {
  shoot(1);
  const Value job = start(insert_card());
  testing::await_job(*app, job);
  unmount();
  app->next_event("volume-disconnected");
  const Value offered = insert_card();
  testing::must(app->await(app->send({{"eject_fails", "in_use"}})));
  EXPECT_EQ(eject(job), "in_use");
  EXPECT_EQ(app->next_event("volume-disconnected")["token"], offered);
  const Value again = app->next_event("volume-connected")["source"]["token"];
  EXPECT_NE(again, offered);
  testing::must(app->await(app->send({{"eject_fails", nullptr}})));
  EXPECT_EQ(eject(job), "ejected");
  EXPECT_EQ(app->next_event("volume-disconnected")["token"], again);
}

// A card whose sheet is open holds its folder until Cancel; the desktop's unmount, as the file
// manager asks for it, is told first, and takes the offer back so that the card can go.
TEST_F(CardImport, ACardThatTheDesktopIsAskedToUnmountIsLetGo) {
  shoot(1);
  const Value token = insert_card();
  testing::must(app->await(app->send({{"unmount_asked", (temp / "card").native()}})));
  EXPECT_EQ(app->next_event("volume-disconnected")["token"], token);
  EXPECT_EQ(refusal("import_plan_source", Object{{"token", token}}), "source_token_invalid");
}

TEST_F(CardImport, AMountTableThatCannotBeReadTakesTheOfferUntilItCanBe) {
  shoot(1);
  const Value token = insert_card();
  testing::must(app->await(app->send({{"mount_table_unreadable", true}})));
  EXPECT_EQ(app->next_event("volume-disconnected")["token"], token);
  EXPECT_EQ(refusal("import_plan_source", Object{{"token", token}}), "source_token_invalid");
  testing::must(app->await(app->send({{"mount_table_unreadable", false}})));
  const Value again = app->next_event("volume-connected")["source"]["token"];
  EXPECT_NE(again, token);
  EXPECT_EQ(request("import_plan_source", Object{{"token", again}})["supported_files"], "1");
}

TEST_F(CardImport, ABackupWithoutItsLocationIsRefusedBeforeTheDestinationIsLookedAt) {
  shoot(1);
  const Value token = insert_card();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path())) {
    if (entry.path().filename() == "backup_location") temp.write(entry.path(), "damaged");
  }
  std::filesystem::rename(temp / "pictures", temp / "moved");
  temp.dir("pictures");
  const Object copy{
      {"token", token}, {"grouping", testing::parse_json(testing::one_shoot)}, {"mode", "copy"}};
  EXPECT_EQ(refusal("import_start_source", copy), "location_not_set");
  EXPECT_THAT(temp.files("pictures"), ::testing::IsEmpty());
}

// A setting that is there but cannot be read is never taken for its default: with the backup
// turned on, that would be a copy without the backup that the user relies on.
TEST_F(CardImport, ACopyWhoseSettingCannotBeReadIsRefusedAndNamesIt) {
  shoot(1);
  const Value token = insert_card();
  const Object copy{
      {"token", token}, {"grouping", testing::parse_json(testing::one_shoot)}, {"mode", "copy"}};
  const Path settings = testing::Driver::data_folder(temp.path());
  const std::pair<std::string_view, std::string_view> unreadable[] = {
      {"backup_enabled", "\"Make a backup copy\""},
      {"copy_other_files", "\"Copy videos and other files from cards\""},
      {"import_layout.json", "\"Folders\""},
      {"day_boundary_hour", "\"A day starts at\""},
      {"new_shoots_location", "\"Copy photos to\""},
  };
  for (const auto& [file, title] : unreadable) {
    SCOPED_TRACE(file);
    const Path path = settings / file;
    const std::string kept = temp.exists(path) ? temp.read(path) : "";
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    const Value refused = app->error("import_start_source", Object{{"request", copy}});
    EXPECT_EQ(refused["code"], "setting_unreadable");
    EXPECT_NE(refused["message"].as_string()->find(title), std::string::npos)
        << json::write(refused);
    EXPECT_THAT(temp.files("pictures"), ::testing::IsEmpty());
    std::filesystem::remove(path);
    if (!kept.empty()) temp.write(path, kept);
  }
  EXPECT_EQ(testing::await_job(*app, start(token))["counts"]["all_verified"], true);
  EXPECT_THAT(temp.files("backup"), ::testing::Not(::testing::IsEmpty()));
}

TEST_F(CardImport, ACardWithFilesLeftOnItIsNotEjected) {
  shoot(1);
  temp.write("card/dcim/CLIP.MOV", "film");
  app->ok("settings_set_copy_other", R"({"enabled": false})");
  const Value job = start(insert_card());
  EXPECT_EQ(testing::await_job(*app, job)["counts"]["all_verified"], false);
  EXPECT_EQ(eject(job), "refused");
  EXPECT_EQ(listed_completion(*app)["eject_refusal"], "not_verified");
}

// A card chosen as a folder, which the watch did not offer, is the card all the same: its photos
// are copied and it can be ejected. A folder within it keeps its folder, and is copied too.
TEST_F(CardImport, ACardChosenAsAFolderIsCopiedAsTheCardIs) {
  shoot(2);
  app->ok("settings_set_auto_open_cards", R"({"enabled": false})");
  mount();
  const auto chosen = [&](const Path& folder) {
    app->pick(temp / folder);
    return app->ok("import_pick_source");
  };
  const Value within = chosen("card/dcim");
  EXPECT_EQ(within["kind"], "folder");
  EXPECT_EQ(within["on_card"], true);
  const Value folder_copy = testing::await_job(*app, start(within["token"]));
  EXPECT_EQ(folder_copy["counts"]["all_verified"], true) << json::write(folder_copy);
  expect_copies_in("pictures");

  const Value card = chosen("card");
  EXPECT_EQ(card["kind"], "card");
  const Value job = start(card["token"]);
  const Value card_copy = testing::await_job(*app, job);
  EXPECT_EQ(card_copy["counts"]["copy_duplicates"], "2") << json::write(card_copy);
  EXPECT_EQ(card_copy["counts"]["all_verified"], true);
  EXPECT_THAT(app->take_events("volume-connected"), ::testing::IsEmpty());

  // Its row can bring it in again, by its id, as long as it is in.
  const Value again = request("import_card_again", Object{{"job_id", job}});
  EXPECT_EQ(again["kind"], "card");
  EXPECT_EQ(request("import_plan_source", Object{{"token", again["token"]}})["likely_duplicates"],
            "2");
  EXPECT_EQ(eject(job), "ejected");
  EXPECT_EQ(refusal("import_card_again", Object{{"job_id", job}}), "card_not_in");
}

// A copy of a folder within a card reads the card as a copy of the card does, so an earlier
// copy's eject waits for it; once it is verified, the card may be ejected from its row.
TEST_F(CardImport, ACopyOfAFolderWithinACardHoldsTheCardAndThenEjectsIt) {
  shoot(2);
  app->ok("settings_set_auto_open_cards", R"({"enabled": false})");
  mount();
  app->pick(temp / "card");
  const Value earlier = start(app->ok("import_pick_source")["token"]);
  testing::await_job(*app, earlier);
  shoot(12);
  const Object slow{{"path", (temp / "card").native()}, {"delay_ms", 50}};
  testing::must(app->await(app->send({{"slow_drive", slow}})));
  app->pick(temp / "card/dcim");
  const Value job = start(app->ok("import_pick_source")["token"]);
  app->next_event("job-progress", [&](const Value& progress) {
    return progress["job_id"] == job && progress["phase"]["kind"] == "copying";
  });
  EXPECT_EQ(eject(earlier), "copying");
  testing::must(app->await(app->send({{"slow_drive", nullptr}})));
  const Value copied = testing::await_job(*app, job);
  EXPECT_EQ(std::tuple(copied["counts"]["on_card"], copied["counts"]["all_verified"]),
            std::tuple(Value(true), Value(true)))
      << json::write(copied);
  EXPECT_EQ(eject(job), "ejected");
}

// Two verified copies of one card: the eject of either is the answer of both, so that neither row
// tells the card as taken out while the other tells it can be.
TEST_F(CardImport, AnEjectIsToldOnEveryVerifiedCopyOfItsCard) {
  shoot(2);
  app->ok("settings_set_auto_open_cards", R"({"enabled": false})");
  mount();
  const auto copied = [&](const Path& folder) {
    app->pick(temp / folder);
    const Value job = start(app->ok("import_pick_source")["token"]);
    EXPECT_EQ(testing::await_job(*app, job)["counts"]["all_verified"], true);
    return job;
  };
  const Value first = copied("card");
  const Value second = copied("card");
  EXPECT_EQ(eject(second), "ejected");
  const Value told = app->next_event("job-progress", [&](const Value& progress) {
    return progress["job_id"] == first && progress["phase"]["eject_result"] != Value();
  });
  EXPECT_EQ(told["phase"]["eject_result"], "ejected");
}

// An older library may hold a card's root as one of its folders: chosen, it is that folder.
TEST_F(CardImport, ACardsRootThatIsAFolderOfTheLibraryIsChosenAsThatFolder) {
  shoot(1);
  app->ok("settings_set_auto_open_cards", R"({"enabled": false})");
  add_root(temp / "card");
  mount();
  app->pick(temp / "card");
  const Value chosen = app->ok("import_pick_source");
  EXPECT_EQ(std::tuple(chosen["kind"], chosen["in_library"]),
            std::tuple(Value("folder"), Value(true)));
}

TEST_F(CardImport, APulledCardTakesItsOfferWithIt) {
  shoot(1);
  const Value token = insert_card();
  unmount();
  EXPECT_EQ(app->next_event("volume-disconnected")["token"], token);
  EXPECT_EQ(refusal("import_plan_source", Object{{"token", token}}), "source_token_invalid");
}

// A second mount of the card's device, as a bind mount makes, is the card again: it is not offered
// as another, and the card's offer stands. Another device that bears the card's id takes the offer
// over, as the card mounted anew would.
TEST_F(CardImport, TheCardMountedASecondTimeIsTheSameCard) {
  shoot(1);
  const Value token = insert_card();
  const auto mount_at = [&](std::string_view folder, Object mounted) {
    temp.dir(Path(folder) / "DCIM");
    mounted.push_back({"path", (temp / folder).native()});
    testing::must(app->await(app->send({{"mount", mounted}})));
    testing::must(app->await(app->send({{"volume_changes_seen", 10}})));
  };
  mount_at("twin", {{"bind", (temp / "card").native()}});
  EXPECT_THAT(app->take_events("volume-connected"), ::testing::IsEmpty());
  EXPECT_THAT(app->take_events("volume-disconnected"), ::testing::IsEmpty());
  EXPECT_EQ(request("import_plan_source", Object{{"token", token}})["supported_files"], "1");

  mount_at("copy", {{"label", "CARD"}, {"uuid", "1A2B-3C4D"}});
  EXPECT_EQ(app->next_event("volume-disconnected")["token"], token);
  EXPECT_NE(app->next_event("volume-connected")["source"]["token"], token);
}

TEST_F(CardImport, AKilledCopyResumesFromItsOwnCardOnly) {
  shoot(200);
  start(insert_card());
  app->next_event("job-progress",
                  [](const Value& at) { return at["phase"]["kind"] == "cataloguing"; });
  app->kill();

  app.emplace(temp.path());
  testing::settled_status(*app);
  const Value job = app->ok("import_running").as_array()->at(0)["progress"]["job_id"];
  mount("FFFF-0000");
  EXPECT_EQ(refusal("import_resume", Object{{"job_id", job}}), "root_unavailable");
  unmount();
  mount();
  std::filesystem::rename(temp / "backup", temp / "backup drive away");
  request("import_resume", Object{{"job_id", job}});
  const Value counts = testing::await_job(*app, job)["counts"];
  EXPECT_EQ(counts["copied"], "200");
  EXPECT_EQ(counts["all_verified"], false) << "the backup is not done without its drive";
  expect_copies_in("pictures");
  EXPECT_EQ(one("SELECT COUNT(*) FROM images"), 200);
}

TEST_F(CardImport, AResumeBlamesWhatChangedInTheRecordOrTheLibrary) {
  shoot(200);
  start(insert_card());
  app->next_event("job-progress",
                  [](const Value& at) { return at["phase"]["kind"] == "cataloguing"; });
  app->kill();
  const auto resumed = [&] {
    app.emplace(temp.path());
    testing::settled_status(*app);
    mount();
    const Value job = app->ok("import_running").as_array()->at(0)["progress"]["job_id"];
    const Value refused = refusal("import_resume", Object{{"job_id", job}});
    app->kill();
    return refused;
  };
  const std::string locator = one<std::string>("SELECT source_locator FROM import_jobs");
  testing::must(db.execute(R"(UPDATE import_jobs
      SET source_locator = json_set(source_locator, '$.backup_identity', 'unreadable'))"));
  EXPECT_EQ(resumed(), "location_changed");

  testing::must(db.execute("UPDATE import_jobs SET source_locator = json_set(?1, '$.backup', ?2)",
                           locator, (temp / "pictures/backup").native()));
  EXPECT_EQ(resumed(), "copy_destination_overlaps_source");

  testing::must(db.execute("UPDATE import_jobs SET source_locator = ?1", locator));
  testing::must(db.execute("PRAGMA foreign_keys = OFF"));
  testing::must(db.execute("DELETE FROM roots"));
  EXPECT_EQ(resumed(), "root_not_found");
}

TEST_F(CardImport, KillsAtRandomMomentsLoseAndDoubleNothing) {
  shoot(200);
  Value job = start(insert_card());
  std::random_device random;
  for (int kills = 0; kills < 6; ++kills) {
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 250));
    app->kill();
    app.emplace(temp.path());
    testing::settled_status(*app);
    mount();
    const Value left = app->ok("import_running").as_array()->at(0)["progress"];
    job = left["phase"]["kind"] == "completed" ? Value() : left["job_id"];
    if (job == Value()) break;
    request("import_resume", Object{{"job_id", job}});
  }
  if (job != Value()) testing::await_job(*app, job);

  expect_copies_in("pictures");
  const auto is_photo = [](const std::string& path) { return path.ends_with(".JPG"); };
  EXPECT_EQ(std::ranges::count_if(temp.files("pictures"), is_photo), 200);
  EXPECT_EQ(one("SELECT COUNT(*) FROM images"), 200);
  // Only a temporary file whose identity a kill left unrecorded can keep a backup from being made.
  EXPECT_EQ(
      std::ranges::count_if(temp.files("backup"), is_photo),
      200 -
          one("SELECT COUNT(*) FROM import_file_targets WHERE error_code = 'backup_temp_unowned'"));
}

TEST_F(CardImport, SettingsThatWouldSpoilACopyAreRefused) {
  app->pick(temp / "pictures");
  EXPECT_EQ(app->error("settings_choose_backup_location", R"({"sources": []})")["code"],
            "overlaps_source");
  const char* upwards = R"({"settings": {"folder_template": "..", "split_raw_jpg": true,
                                         "file_name_template": "", "collision": "keep_both"}})";
  EXPECT_EQ(app->error("settings_set_import_layout", upwards)["code"], "not_allowed");
  EXPECT_EQ(app->ok("settings_import_layout")["example"], "2026 / 2026-03-12 / RAW / DSC_0001.RAF");

  std::filesystem::rename(temp / "pictures", temp / "moved");
  EXPECT_EQ(app->ok("settings_new_shoots_location")["state"], "unavailable");
  temp.dir("pictures");
  EXPECT_EQ(app->ok("settings_new_shoots_location")["state"], "changed");
}

}  // namespace
}  // namespace vorlen::import_ipc
