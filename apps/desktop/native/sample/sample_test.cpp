/*
 * Drives the application through its commands against a loopback host that serves a generated
 * archive, and checks how the sample is offered, fetched, imported, removed and interrupted.
 * `SampleApp` joins a home folder, the host and the driver; `run` starts a run and waits for the
 * status that ends it, while `hold` keeps the host silent so that a test can act in the middle of
 * a download. A run's thread outlives its last status by a moment, so commands that follow one go
 * through `ok_when_idle`. The tests judge by events and files as well as by answers.
 */
#include "catalog/roots/sample.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/hash.h"
#include "testing/driven_catalog.h"
#include "testing/driven_imports.h"
#include "testing/loopback_server.h"
#include "testing/sample_pack.h"
#include "testing/temp_dir.h"

namespace vorlen::sample_ipc {
namespace {

using testing::Driver;
using testing::LoopbackServer;
using testing::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Built once and shared, so the default pins describe the very bytes that the host serves by
// default.
const std::string& pack_zip() {
  static const std::string bytes = testing::zip_of(testing::sample_pack_entries());
  return bytes;
}

// Pins the archive it is given. A test that serves other bytes but keeps the default settings gets
// a pack that does not match its pins.
json::Object pinned_settings(const std::string& pinned = pack_zip()) {
  return {{"update_host", "updates.vorlen.test"},
          {"sample_pack_bytes", std::to_string(pinned.size())},
          {"sample_pack_sha256", sha256_hex(ByteView(pinned))}};
}

// The application with an update host that serves `body` as the pack.
class SampleApp {
 public:
  explicit SampleApp(std::string body = pack_zip(), json::Object settings = pinned_settings())
      : body_(std::move(body)),
        server_([this](const LoopbackServer::Request& request) {
          // Gives up after 200 waits of 50 ms, about 10 seconds, so a test that never releases the
          // host still ends. After a release the answer follows within about one wait.
          for (int i = 0; hold && i < 200; ++i) std::this_thread::sleep_for(50ms);
          // Any other path is not found, so a run succeeds only when `pinned` builds exactly this
          // one.
          if (request.path != "/samples/1/sample-pack-v1.zip") return LoopbackServer::Response{404};
          return LoopbackServer::Response{200, body_, {{"Content-Type", "application/zip"}}};
        }),
        app(home.path(), {.settings = std::move(settings), .server = &server_}) {
    testing::settled_status(app);
  }

  // Calling it again with another name leaves the first library for a new one, which is how a test
  // switches libraries during a run.
  void create_library(std::string_view name = "Mine") {
    app.pick(home / "libraries" / name);
    fs::create_directories(home / "libraries" / name);
    app.ok("library_choose_folder");
    app.ok("library_create", json::Object{{"name", name}});
  }

  // The run's thread lets go of the service just after its last status, so a command that comes
  // at once may find it still busy.
  json::Value ok_when_idle(std::string_view command) {
    // Tries for about 2 seconds, 100 times 20 ms. An error other than `busy` ends the loop at
    // once, and the last call below then makes it a test failure.
    for (int tries = 0; tries < 100; ++tries, std::this_thread::sleep_for(20ms)) {
      const Driver::Answer answer = app.invoke(command);
      if (answer) return *answer;
      if (answer.error()["error"]["code"] != "busy") break;
    }
    return app.ok(command);
  }

  // Starts a run and answers the status that ends it.
  json::Value run() {
    // Takes away the events already waiting, so the final status of an earlier run is not mistaken
    // for the end of this one.
    app.take_events("sample-status");
    EXPECT_EQ(ok_when_idle("sample_start")["phase"], "downloading");
    return app.next_event("sample-status", [](const json::Value& status) {
      const std::string phase = *status["phase"].as_string();
      return phase != "downloading" && phase != "verifying" && phase != "importing";
    });
  }

  // A null path stands for a monitor that gives no answer, which the application treats as a
  // metered connection.
  void set_network(json::Value path) {
    EXPECT_TRUE(app.await(app.send(json::Object{{"network", std::move(path)}})));
  }

  Path samples() const { return Driver::data_folder(home.path()) / "samples"; }

  TempDir home;
  std::atomic<bool> hold = false;  // Keeps the host from answering.

 private:
  // The order of the members matters: the host's handler reads `hold` and `body_`, and `app` is
  // given the host's address. Each is built before what uses it, and on destruction the
  // application goes before the host, and the host before its body.
  std::string body_;
  LoopbackServer server_;

 public:
  Driver app;
};

TEST(Sample, IsOfferedOnceToAnEmptyLibraryAndOnlyWhenConfigured) {
  SampleApp sample;
  EXPECT_EQ(sample.app.ok("sample_offer"), false);  // No library is open.
  sample.create_library();
  EXPECT_EQ(sample.app.ok("sample_offer"), true);
  // The first offer left an invitation file, and finding that file is what makes this one false.
  EXPECT_EQ(sample.app.ok("sample_offer"), false);
  const Path invitations = Driver::data_folder(sample.home.path()) / "sample-invitations";
  ASSERT_EQ(std::distance(fs::directory_iterator(invitations), {}), 1);
  // The name is a SHA-256 in hex, 32 bytes as 64 characters, and not the library's path.
  EXPECT_EQ(fs::directory_iterator(invitations)->path().filename().native().size(), 64u);

  TempDir home;
  // Without settings nothing is pinned. The offer is then simply false, while asking for the
  // status or a start is an error.
  Driver unconfigured(home.path());
  EXPECT_EQ(unconfigured.ok("sample_offer"), false);
  EXPECT_EQ(unconfigured.error("sample_status")["code"], "unavailable");
  EXPECT_EQ(unconfigured.error("sample_start")["message"],
            "The sample operation could not finish. Try again.");
}

// The offer is kept on the data folder's disk, which may be slow to sync it, as while a card is
// copied onto it: the library answers meanwhile.
TEST(Sample, AnOfferBeingKeptHoldsUpNoLookAtTheLibrary) {
  SampleApp sample;
  sample.create_library();
  const Path invitations = Driver::data_folder(sample.home.path()) / "sample-invitations";
  fs::create_directories(invitations);
  const auto drive = [&](json::Value slow) {
    EXPECT_TRUE(sample.app.await(sample.app.send(json::Object{{"slow_drive", std::move(slow)}})));
  };
  drive(json::Object{{"path", invitations.native()}});
  const std::uint64_t offered = sample.app.send({{"invoke", "sample_offer"}});
  // Waits until the offer is at the slow folder before asking for the roots; otherwise the listing
  // could be answered before the offer had begun to wait, and the test would prove nothing.
  EXPECT_TRUE(sample.app.await(sample.app.send(json::Object{{"slow_drive_reached", 10}})));
  const std::uint64_t listed = sample.app.send({{"invoke", "catalog_list_roots"}});
  // Allows about 5 seconds, 250 times 20 ms, plus the time of the calls themselves.
  for (int tries = 0; tries < 250 && !sample.app.has_answered(listed); ++tries) {
    std::this_thread::sleep_for(20ms);
    sample.app.ok("account_snapshot");  // Reads the answers that came meanwhile.
  }
  // Noted before the drive is released, so an answer that came only thanks to the release does not
  // count.
  const bool answered = sample.app.has_answered(listed);
  drive(nullptr);
  EXPECT_TRUE(answered) << "the library waited for the offer to be kept";
  EXPECT_EQ(testing::must(sample.app.await(offered)), true);
}

TEST(Sample, ComesInAndGoesAgainWithoutTouchingTheUsersPhotos) {
  SampleApp sample;
  sample.create_library();
  const Path own = sample.home / "own";
  fs::create_directories(own);
  // The user's photo has the same bytes as an entry of the pack, so a removal that went by content
  // would take it too.
  sample.home.write("own/IMG_0001.JPG", testing::sample_pack_entries()[1].contents);
  EXPECT_EQ(testing::import_in_place(sample.app, own)["kind"], "completed");

  const json::Value status = sample.run();
  EXPECT_EQ(status["phase"], "ready");
  EXPECT_EQ(status["failure"], nullptr);
  EXPECT_EQ(status["downloaded_bytes"], std::to_string(pack_zip().size()));
  const json::Value refreshed = sample.app.ok("sample_status");
  EXPECT_EQ(refreshed["phase"], "ready");
  // The user's own photo is in the library as well, but is not among the 76.
  EXPECT_EQ(refreshed["image_ids"].as_array()->size(), 76u);
  const json::Value shoot = refreshed["shoot_uid"];
  EXPECT_TRUE(shoot.as_string()->starts_with("sample-shoot-"));
  EXPECT_EQ(sample.app.ok("sample_activity", R"({"scope": {"kind": "library"}})"), true);
  EXPECT_EQ(
      sample.app.ok("sample_activity",
                    json::Object{{"scope", json::Object{{"kind", "shoot"}, {"shoot_uid", shoot}}}}),
      true);
  const json::Value one = (*refreshed["image_ids"].as_array())[0];
  const auto images = [&](json::Array ids) {
    return sample.app.invoke(
        "sample_activity",
        json::Object{{"scope", json::Object{{"kind", "images"}, {"image_ids", std::move(ids)}}}});
  };
  // A repeated id is accepted and an empty selection is merely false. An id that the library does
  // not have, or one not written as plain digits such as `1e3`, is refused instead of being
  // answered with false.
  EXPECT_EQ(images({one, one}).value(), true);
  EXPECT_EQ(images({}).value(), false);
  EXPECT_FALSE(images({"999999"}));
  EXPECT_FALSE(images({"1e3"}));
  EXPECT_FALSE(
      sample.app.invoke("sample_activity", R"({"scope": {"kind": "shoot", "shoot_uid": ""}})"));
  EXPECT_FALSE(sample.app.invoke("sample_activity",
                                 R"({"scope": {"kind": "import", "job_id": "import-99"}})"));
  // Still 1 with the 76 sample photos in the library: they do not count as the user's own.
  EXPECT_EQ(sample.app.ok("guides_library_facts")["ownPhotoCount"], 1);
  EXPECT_TRUE(fs::exists(sample.samples() / "owner.json"));

  // A second run finds the whole sample there and downloads nothing.
  EXPECT_EQ(sample.run()["phase"], "ready");

  // The second run may not have let go of the service yet, so the removal has to be retried while
  // it is busy.
  const json::Value removed = sample.ok_when_idle("sample_remove");
  EXPECT_EQ(removed["phase"], "removed");
  EXPECT_EQ(removed["shoot_uid"], nullptr);
  EXPECT_EQ(sample.app.ok("sample_activity", R"({"scope": {"kind": "library"}})"), false);
  EXPECT_FALSE(fs::exists(sample.samples() / "1"));
  EXPECT_FALSE(fs::exists(sample.samples() / "owner.json"));
  EXPECT_FALSE(fs::exists(sample.samples() / "remove-pending"));
  EXPECT_TRUE(fs::exists(own / "IMG_0001.JPG"));
  EXPECT_EQ(sample.app.ok("guides_library_facts")["ownPhotoCount"], 1);
  // Asking anew keeps `removed`; the phase does not fall back to `idle`.
  EXPECT_EQ(sample.app.ok("sample_status")["phase"], "removed");
}

// Rebuilds by hand what an interrupted removal leaves: the marker is written and the photos are
// gone from the catalog, but the files are still there. The next start has to finish the job by
// itself, with no command from the user.
TEST(Sample, ARemovalCutShortAfterTheCatalogIsFinishedWhenTheLibraryOpens) {
  SampleApp sample;
  sample.create_library();
  ASSERT_EQ(sample.run()["phase"], "ready");
  ASSERT_EQ(sample.app.quit(), 0);

  // As a removal leaves things when it stops right after its transaction.
  sample.home.write(sample.samples() / "remove-pending", "1");
  // Looks for the file by its name, so the test does not depend on how a library's folder is laid
  // out.
  const Path catalog = [&] {
    for (const auto& entry : fs::recursive_directory_iterator(sample.home / "libraries")) {
      if (entry.path().filename() == "catalog.sqlite") return entry.path();
    }
    return Path();
  }();
  {
    sqlite::Connection db =
        testing::must(sqlite::Connection::open(catalog, sqlite::Access::read_write));
    // Does the catalog's half of the removal only. The 76 photos that it reports show that the run
    // had really imported them, so there is something left to clean up.
    ASSERT_EQ(
        testing::must(catalog::sample::remove(db, fs::canonical(sample.samples() / "1"))).size(),
        76u);
  }

  // This host is set up without the pack, so the cleanup has to manage without a download.
  LoopbackServer none;
  Driver again(sample.home.path(), {.settings = pinned_settings(), .server = &none});
  testing::settled_status(again);
  // With the rest of the work that follows an opening, which lets the first screen go first.
  const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The three go one by one, so a single one missing does not yet mean that the cleanup is done.
  const auto finished = [&] {
    return !fs::exists(sample.samples() / "1") && !fs::exists(sample.samples() / "owner.json") &&
           !fs::exists(sample.samples() / "remove-pending");
  };
  while (!finished() && std::chrono::steady_clock::now() < given_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(finished());
}

TEST(Sample, StopsWhenTheUserOpensAnotherLibrary) {
  SampleApp sample;
  sample.create_library();
  // With the host silent the run cannot finish before the other library is opened.
  sample.hold = true;
  EXPECT_EQ(sample.app.ok("sample_start")["phase"], "downloading");
  sample.create_library("Other");
  const auto switched = [](const json::Value& status) {
    return status["phase"] == "existing_library";
  };
  sample.app.next_event("sample-status", switched);  // At once,
  // The run's own end keeps `existing_library` instead of turning it into `cancelled`, because
  // `final_phase` looks at the current phase first. The host is still held here, so the run
  // stopped without waiting for the archive.
  sample.app.next_event("sample-status", switched);  // and when the run has ended.
  sample.hold = false;
  // The status now describes the other library, which holds no sample photos.
  EXPECT_EQ(sample.ok_when_idle("sample_status")["image_ids"], json::Array());
  EXPECT_FALSE(fs::exists(sample.samples() / "1"));
}

TEST(Sample, EndsAFailedRunWithItsReason) {
  std::string other = pack_zip();
  // Flips one bit and leaves the length alone, so the size still matches its pin and only a check
  // of the content can notice.
  other[other.size() / 2] ^= 1;
  SampleApp wrong_digest(other);
  wrong_digest.create_library();
  const json::Value failed = wrong_digest.run();
  EXPECT_EQ(failed["phase"], "failed");
  EXPECT_EQ(failed["failure"], "verify");
  // Neither the pack nor its staging folder may outlive a failed check.
  EXPECT_FALSE(fs::exists(wrong_digest.samples() / "1"));
  EXPECT_FALSE(fs::exists(wrong_digest.samples() / ".sample-staging"));

  SampleApp offline;
  offline.create_library();
  offline.set_network("offline");
  // `run` still sees `downloading` as the answer to the start, which returns the status as it set
  // it; that the device is offline comes only with the event.
  const json::Value stopped = offline.run();
  EXPECT_EQ(stopped["phase"], "offline");
  // Being offline is a phase of its own, and a reason is attached only to `failed`.
  EXPECT_EQ(stopped["failure"], nullptr);
  EXPECT_EQ(offline.ok_when_idle("sample_remove")["phase"],
            "removed");  // There was nothing to take.
}

TEST(Sample, RefusesWorkWhileWorkRunsAndWithoutALibrary) {
  SampleApp sample;
  // No library is open yet, so the start is refused before any thread is made.
  EXPECT_EQ(sample.app.error("sample_start")["code"], "unavailable");
  sample.create_library();
  EXPECT_EQ(sample.app.ok("sample_cancel")["phase"], "idle");  // Nothing was pending.
  // Only a definite `offline` stops a run, so this one goes on to the download and meets the held
  // host there.
  sample.set_network(nullptr);  // The monitor does not answer, which is no reason to stop.
  sample.hold = true;
  EXPECT_EQ(sample.app.ok("sample_start")["phase"], "downloading");
  EXPECT_EQ(sample.app.error("sample_start")["code"], "busy");
  // A removal and a run share one `running` flag, so neither can begin while the other works.
  EXPECT_EQ(sample.app.error("sample_remove")["code"], "busy");
  EXPECT_EQ(sample.app.ok("sample_cancel")["phase"], "cancelled");
  const auto cancelled = [](const json::Value& status) { return status["phase"] == "cancelled"; };
  sample.app.next_event("sample-status", cancelled);                            // At once,
  const json::Value ended = sample.app.next_event("sample-status", cancelled);  // and at the end.
  // The broken-off download records a reason, but `publish` drops it because the phase is not
  // `failed`.
  EXPECT_EQ(ended["failure"], nullptr);
  sample.hold = false;
  // Looked at only after the second event, when the run has finished with its files.
  EXPECT_FALSE(fs::exists(sample.samples() / ".sample-staging"));
}

}  // namespace
}  // namespace vorlen::sample_ipc
