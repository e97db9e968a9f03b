#include <fmt/core.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "import/cataloguing/importer.h"
#include "testing/driven_catalog.h"
#include "testing/driven_imports.h"
#include "testing/fuse_share.h"
#include "testing/photo_files.h"

// An import in place of a share that stops answering while its photos are read pauses by itself
// once the share has given nothing for the import's patience, keeping what it read, counting
// nothing as unreadable and taking a cancel meanwhile; once the share answers, a resume imports the
// rest. A share that answers slowly is imported to the end.
namespace vorlen::import_ipc {
namespace {

using namespace std::chrono_literals;
using json::Object;
using json::Value;

constexpr int shared_photos = 40;
// The share stops answering at this opening of one of its photos, whoever asks.
constexpr int answered_openings = 12;

struct FromAShareThatStopsAnswering : ::testing::Test, testing::DrivenCatalog {
  std::mutex mutex;
  std::condition_variable changed;
  int openings = 0;
  int held = 0;
  bool answers_again = false;
  std::string why_not;
  std::unique_ptr<testing::FuseShare> share;

  // Every call that comes after the share stopped, on any thread, waits until it answers again.
  void hold(std::string_view call, std::string_view path) {
    std::unique_lock lock(mutex);
    if (answers_again) return;
    if (call == "open" && path.ends_with(".jpg")) ++openings;
    if (openings < answered_openings) return;
    ++held;
    changed.notify_all();
    // Bounded, so that a test that never lets go still ends.
    changed.wait_for(lock, 10min, [&] { return answers_again; });
  }

  bool serve_share(testing::FuseShare::Options options, int photos = shared_photos) {
    for (int i = 0; i < photos; ++i) {
      temp.write(fmt::format("served/{:02}.jpg", i),
                 testing::jpeg_file({.seed = static_cast<std::uint32_t>(i + 1)}));
    }
    (void)temp.dir("share");
    share = testing::FuseShare::serve(temp / "served", temp / "share", why_not, options);
    return share != nullptr;
  }
  bool serve_share_that_stops() {
    return serve_share({.on_call = [this](std::string_view call, std::string_view path,
                                          int /*caller*/) { hold(call, path); },
                        .side_by_side = true});
  }

  void answer_again() {
    const std::scoped_lock lock(mutex);
    answers_again = true;
    changed.notify_all();
  }

  // The share lets go before the application quits, and is unmounted after it.
  ~FromAShareThatStopsAnswering() override {
    answer_again();
    app.reset();
  }

  bool stopped_within(std::chrono::seconds patience) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, patience, [&] { return held > 0; });
  }

  std::uint64_t invoke(std::string_view command, Object fields) {
    return app->send({{"invoke", command}, {"args", Object{{"request", std::move(fields)}}}});
  }

  // Whether `sent` is answered within `patience`, reading the events that come meanwhile.
  bool answers_within(std::uint64_t sent, std::chrono::milliseconds patience) {
    for (const auto until = std::chrono::steady_clock::now() + patience;
         !app->has_answered(sent) && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(20ms);
      (void)app->ok("library_status");
    }
    return app->has_answered(sent);
  }

  // The phase that the job stopped in, where it did within `patience`, once. The ends of other
  // jobs that come meanwhile are kept for them.
  std::optional<Value> ended_within(const Value& job, std::chrono::seconds patience) {
    const std::string key = json::write(job);
    for (const auto until = std::chrono::steady_clock::now() + patience;;
         std::this_thread::sleep_for(100ms)) {
      (void)app->ok("library_status");
      for (const Value& progress : app->take_events("job-progress")) {
        const Value& kind = progress["phase"]["kind"];
        if (kind == "completed" || kind == "cancelled" || kind == "failed" || kind == "paused") {
          endings.insert_or_assign(json::write(progress["job_id"]), progress["phase"]);
        }
      }
      if (const auto found = endings.find(key); found != endings.end()) {
        Value phase = std::move(found->second);
        endings.erase(found);
        return phase;
      }
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    }
  }
  std::map<std::string, Value> endings;

  Value start() {
    return testing::start_in_place(*app, testing::pick_source(*app, temp / "share"));
  }
};

TEST_F(FromAShareThatStopsAnswering, ItPausesKeepingWhatItReadAndAResumeImportsTheRest) {
  if (!serve_share_that_stops()) GTEST_SKIP() << why_not;
  const testing::Added local = add_photo();
  temp.write("local/a.jpg", testing::jpeg_file({.seed = 99}));
  launch();
  const Value job = start();
  ASSERT_TRUE(stopped_within(60s)) << "the import never read the share";
  const auto stopped = std::chrono::steady_clock::now();
  // Imports run one at a time: this one waits for its turn.
  const Value next = testing::start_in_place(*app, testing::pick_source(*app, temp / "local"));

  const std::uint64_t decided = invoke(
      "catalog_set_cull", {{"image_ids", json::Array{std::to_string(local.id)}}, {"cull", "pick"}});
  EXPECT_TRUE(answers_within(decided, 1s)) << "a decision waited for the share";

  const std::optional<Value> paused = ended_within(
      job, std::chrono::duration_cast<std::chrono::seconds>(import::Importer::read_patience + 30s));
  ASSERT_TRUE(paused) << "the import did not stop while the share gave nothing";
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, import::Importer::read_patience + 20s);
  EXPECT_EQ((*paused)["kind"], "paused") << json::write(*paused);
  EXPECT_EQ((*paused)["reason"], "source_not_answering");
  EXPECT_EQ((*paused)["counts"]["unreadable_files"], "0");
  const auto kept =
      one("SELECT count(*) FROM images WHERE id <> ?1 AND filename <> 'a.jpg'", local.id);
  EXPECT_GT(kept, 0) << "the photos read before the share stopped were not kept";
  EXPECT_LT(kept, shared_photos);
  EXPECT_EQ((*paused)["counts"]["imported"], Value(std::to_string(kept)));
  const std::optional<Value> after = ended_within(next, 30s);
  ASSERT_TRUE(after) << "the import asked meanwhile never had its turn";
  EXPECT_EQ((*after)["kind"], "completed") << json::write(*after);

  answer_again();
  request("import_resume", Object{{"job_id", job}});
  const std::optional<Value> resumed = ended_within(job, 120s);
  ASSERT_TRUE(resumed) << "the resume did not end";
  EXPECT_EQ((*resumed)["kind"], "completed") << json::write(*resumed);
  EXPECT_EQ((*resumed)["counts"]["unreadable_files"], "0");
  EXPECT_EQ(one("SELECT count(*) FROM images WHERE id <> ?1 AND filename <> 'a.jpg'", local.id),
            shared_photos);
}

// The read that the cancel leaves ends by itself once the share answers.
TEST_F(FromAShareThatStopsAnswering, ACancelEndsTheImportAtOnce) {
  if (!serve_share_that_stops()) GTEST_SKIP() << why_not;
  launch();
  const Value job = start();
  ASSERT_TRUE(stopped_within(60s)) << "the import never read the share";
  request("import_cancel", Object{{"job_id", job}});
  const std::optional<Value> ended = ended_within(job, 5s);
  ASSERT_TRUE(ended) << "the cancel waited for the share";
  EXPECT_EQ((*ended)["kind"], "cancelled") << json::write(*ended);
  EXPECT_EQ((*ended)["counts"]["unreadable_files"], "0");
}

// The import's read goes on by itself and holds up nothing of the quit. The process ends once
// its last thread does, which the kernel lets the reads that hang on the share do only once it
// answers, so the quit is judged by the end of its main thread.
TEST_F(FromAShareThatStopsAnswering, AQuitEndsWhileTheShareGivesNothing) {
  if (!serve_share_that_stops()) GTEST_SKIP() << why_not;
  launch();
  (void)start();
  ASSERT_TRUE(stopped_within(60s)) << "the import never read the share";
  const Path status = fmt::format("/proc/{}/stat", app->pid());
  int exit_status = -1;
  std::thread quitting([&] { exit_status = app->quit(); });
  const auto has_quit = [&] {
    std::ifstream stat(status);
    std::string pid;
    std::string name;
    char state = 'Z';
    stat >> pid >> name >> state;
    return state == 'Z';
  };
  bool quit_in_time = false;
  for (const auto until = std::chrono::steady_clock::now() + 5s;
       !quit_in_time && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(50ms)) {
    quit_in_time = has_quit();
  }
  answer_again();
  quitting.join();
  EXPECT_TRUE(quit_in_time) << "the quit waited for the share";
  EXPECT_EQ(exit_status, 0);
}

// Leaving the library cancels its import, whose read is left to end by itself.
TEST_F(FromAShareThatStopsAnswering, AnotherLibraryOpensWhileTheShareGivesNothing) {
  if (!serve_share_that_stops()) GTEST_SKIP() << why_not;
  launch();
  (void)start();
  ASSERT_TRUE(stopped_within(60s)) << "the import never read the share";
  const Path next = temp / "next";
  (void)temp.dir("next");
  run("VACUUM INTO '" + (next / "catalog.sqlite").native() + "'");
  app->pick(next);
  app->ok("library_choose_folder");
  const std::uint64_t opened = app->send({{"invoke", "library_open"}});
  EXPECT_TRUE(answers_within(opened, 5s)) << "the switch waited for the share";
}

// Each call that the share answers is progress, however long the whole import takes.
TEST_F(FromAShareThatStopsAnswering, AShareThatTakesASecondACallIsImportedToTheEnd) {
  constexpr int slow_photos = 8;
  if (!serve_share({.delay = 1s}, slow_photos)) GTEST_SKIP() << why_not;
  launch();
  const std::optional<Value> ended = ended_within(start(), 600s);
  ASSERT_TRUE(ended) << "the import did not end";
  EXPECT_EQ((*ended)["kind"], "completed") << json::write(*ended);
  EXPECT_EQ((*ended)["counts"]["unreadable_files"], "0");
  EXPECT_EQ(one("SELECT count(*) FROM images"), slow_photos);
}

}  // namespace
}  // namespace vorlen::import_ipc
