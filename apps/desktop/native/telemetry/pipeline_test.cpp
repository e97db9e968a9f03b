/*
 * Runs the application through its commands against a collector on this machine and checks what
 * reaches it, and above all what does not. Launches within one test share a home folder, so a
 * later run finds the consent, the install id and the session of the one before. Since an absence
 * proves little by itself, tests that expect some reports first wait for one that must arrive. One
 * test skips the driver and asks a `Pipeline` directly.
 */
#include "native/telemetry/pipeline.h"

#include <gmock/gmock.h>

#include <thread>

#include "base/cancellation.h"
#include "base/text.h"
#include "testing/driven_catalog.h"
#include "testing/driven_imports.h"
#include "testing/loopback_server.h"
#include "testing/photo_files.h"

namespace vorlen::telemetry {
namespace {

using testing::Driver;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::LoopbackServer;
using ::testing::Not;
using testing::parse_json;

// The name, the function and the path are all things that must not be passed on; the crash report
// test below shows what is left of them.
constexpr const char* ui_error =
    R"({"input": {"name": "AdasError", "context": {"kind": "react_render_error", "boundary": "grid"},
    "frames": [{"function": "ada", "file": "/home/ada/wedding.js", "line": 3}]}})";

class Reporting : public ::testing::Test {
 protected:
  // A request may still be held in the collector for up to a minute. This body runs before the
  // members are destroyed, so the handler is let go before the collector is taken down.
  ~Reporting() override { release.cancel(); }

  Driver launch(json::Object overrides = {}) {
    json::Object settings = testing::collector_settings();
    settings.insert(settings.end(), overrides.begin(), overrides.end());
    return Driver(home.path(), {.settings = settings, .server = &collector});
  }

  // Timings are always switched off here, so a test that wants them has to turn them on
  // afterwards.
  static void allow(Driver& app, bool analytics, bool error_reports) {
    app.ok("telemetry_set_consent",
           json::Object{{"consent", json::Object{{"analytics", analytics},
                                                 {"error_reports", error_reports},
                                                 {"timings", false}}}});
  }
  static void capture(Driver& app, std::string_view name) {
    app.ok("telemetry_capture", json::Object{{"input", json::Object{{"name", name}}}});
  }

  // The payload of the first request that holds `part`: the last line of its body.
  json::Value arrived(const std::string& part) {
    // This waits for the request if it has not come yet. An envelope ends with a line break, so
    // without the trim the last piece would be empty; its three lines leave the payload, and a
    // body of one line is parsed whole.
    const std::string body =
        collector.await([&](const auto& request) { return request.body.contains(part); }).body;
    return parse_json(text::split(text::trim(body), '\n').back());
  }

  // Holds only what has arrived so far, so a check for something missing must come after a wait or
  // a quit.
  std::string everything_sent() const {
    std::string all;
    for (const auto& request : collector.requests()) all += request.body;
    return all;
  }

  // Imports, culls and hands off, with a few mistakes on the way. Every name holds "Zelda".
  void do_a_days_work(Driver& app) const {
    const auto request = [&](std::string_view command, const Driver::Args& fields) {
      return app.ok(command, json::Object{{"request", fields.value}});
    };
    home.write("ZeldaCard/Zelda.JPG", testing::jpeg_file({.exif = {.model = "ZeldaCam"}}));
    // This is text under the name of a picture, which gives the import a file that it cannot read
    // as one.
    home.write("ZeldaCard/Zelda broken.JPG", "Zelda");
    (void)testing::create_library(home / "Zelda's library");
    testing::open_in(app, home / "Zelda's library");
    testing::import_in_place(app, home / "ZeldaCard", R"({"kind": "by_folder", "name": "Zelda"})");
    request("catalog_set_cull", R"({"image_ids": ["1"], "cull": "pick"})");
    // The id is a name instead of a number, so the command fails and the name has a chance to slip
    // into the report of that failure.
    app.error("catalog_set_cull", R"({"request": {"image_ids": ["Zelda"], "cull": "pick"}})");
    app.fetch("vrn://localhost/preview/9/Zelda/thumb");

    app.pick(home.dir("For Zelda").path().value());
    const json::Value token =
        request("handoff_pick_package", R"({"source_root_ids": []})")["token"];
    json::Value plan = parse_json(R"({"rating_mapping": "one_star", "scope": {"kind": "library"},
        "target": "package", "variant": "both", "status": "picks", "write_xmp_next_to_originals": false,
        "package": {"embed_xmp": false, "generic_sidecar": true}})");
    // The token is made by the running application, so it cannot stand in the literal above.
    plan.as_object()->push_back({"destination_token", token});
    const json::Object job{
        {"job_uid", request("handoff_prepare", *plan.as_object())["plan_token"]}};
    request("handoff_confirm_destinations",
            json::Object{{"tokens", json::Array{token}}, {"consented_tokens", json::Array{token}}});
    request("handoff_start", job);
    // The handoff runs on after `handoff_start` has answered, so its state is asked for until it
    // is no longer running.
    while (request("handoff_status", job)["state"] == "running") {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Shows that the handoff really wrote its files; otherwise the tests that look for leaked
    // names could pass on work that was never done.
    EXPECT_EQ(home.files("For Zelda").size(), 2);
  }

  testing::TempDir home;
  CancellationToken release;
  // Declared after `release`, which its handler uses, and so destroyed before it. Only a body with
  // "shoot_renamed" is held, and once the token is cancelled no later one is.
  LoopbackServer collector{[this](const LoopbackServer::Request& request) {
    if (request.body.contains("shoot_renamed")) release.wait_for(std::chrono::minutes(1));
    return LoopbackServer::Response();
  }};
};

// What the native side times, such as how long a job waited, goes by the analytics choice as well.
TEST(HostEvents, ATimingIsTakenOnlyWithAYesToAnalytics) {
  const testing::TempDir folder;
  App app({.settings = {.analytics_host = "events.vorlen.test", .analytics_key = "k"},
           .data_folder = folder.path()});
  app.add_state<PopulationCache>();
  Pipeline pipeline(app, {.catalog_revision = [] { return 0; },
                          .backlog = [] { return std::nullopt; },
                          .preview_cache_bytes = [] { return std::nullopt; },
                          .change_catalog = [](std::string_view) {},
                          .known_message = [](const std::string&, MessageKind) { return false; }});
  const EventInput waited = events::task_timing({.task_kind = TaskKind::job_wait,
                                                 .job_kind = JobKind::import,
                                                 .outcome = TelemetryOutcome::completed,
                                                 .count_bucket = CountBucket::one,
                                                 .duration_ms = 5});
  // Timings alone are not enough, analytics alone is, and both together change nothing about that.
  const std::pair<Consent, bool> cases[] = {{{.timings = true}, false},
                                            {{.analytics = true}, true},
                                            {{.analytics = true, .timings = true}, true}};
  for (const auto& [consent, taken] : cases) {
    pipeline.standing.consent.exchange(consent);
    // The answer comes before the event is checked on the worker, so true means only that it was
    // queued, not that it was sent.
    EXPECT_EQ(pipeline.capture(waited), taken)
        << "analytics " << consent.analytics << ", timings " << consent.timings;
  }
}

TEST_F(Reporting, NothingLeavesWithoutAYesOrFromABuildWithNowhereToSend) {
  // The first build could send but gets no consent. The other two get consent but have nowhere to
  // send, which is why availability is expected to be the opposite of consent.
  const std::pair<json::Object, bool> builds[] = {
      {{}, false},
      {{{"analytics_key", " "}, {"crash_dsn", ""}}, true},
      {{{"identifier", "app.vorlen.desktop-v2.dev"}}, true}};
  for (const auto& [overrides, consent] : builds) {
    Driver app = launch(overrides);
    allow(app, consent, consent);
    EXPECT_EQ(app.ok("telemetry_privacy")["analytics_available"], !consent);
    capture(app, "cover_set");
    // Reporting a page error still succeeds, but answers null since no report was made.
    EXPECT_EQ(app.ok("telemetry_ui_error", ui_error), nullptr);
  }
  EXPECT_THAT(collector.requests(), IsEmpty());
}

TEST_F(Reporting, ADaysWorkMakesNoConnectionWithoutConsent) {
  Driver app = launch();
  do_a_days_work(app);
  // The run is over before the requests are counted, so anything sent while quitting would be
  // noticed as well.
  app.quit();
  EXPECT_THAT(collector.requests(), IsEmpty());
}

TEST_F(Reporting, ADaysWorkIsReportedWithoutAnyOfItsNames) {
  Driver app = launch();
  allow(app, true, true);
  app.ok("telemetry_update_privacy",
         R"({"update": {"kind": "change", "key": "timings", "value": true}})");
  do_a_days_work(app);
  // Both jobs must be seen to complete, or the search for names below would have too little to
  // search.
  for (const char* kind : {"\"import\"", "\"handoff\""}) {
    collector.await([&](const auto& request) {
      return request.body.contains("job_completed") && request.body.contains(kind);
    });
  }
  arrived("catalog_set_cull");
  // Sends the timings now, so that they too are among the bodies searched.
  app.ok("telemetry_flush_spans");
  app.quit();
  // Lower case on both sides also finds a name whose capitals were changed on the way.
  EXPECT_THAT(text::ascii_lower(everything_sent()), Not(HasSubstr("zelda")));
  EXPECT_THAT(everything_sent(), Not(HasSubstr(home.path().native())));
}

TEST_F(Reporting, EventsCarryAnInstallIdThatEndsWithTheConsent) {
  // Outlives the first run, whose driver ends with the block, so that the second run can be held
  // against it.
  json::Value id;
  {
    Driver app = launch();
    EXPECT_EQ(app.ok("telemetry_privacy")["offer"], "first_run");
    allow(app, true, false);
    capture(app, "cover_set");
    id = arrived("cover_set")["distinct_id"];
    EXPECT_EQ(app.error("telemetry_capture", R"({"input": ["tile_requests_cancelled", 0]})"),
              "invalid telemetry event");
  }
  Driver app = launch();
  // No consent is given in this run: the report arrives by the choice saved in the first. The path
  // given as a key is refused, and the event names the command.
  app.error("ui_preferences_set", R"({"key": "/home/ada", "value": ""})");
  const json::Value failure = arrived("command_failed");
  EXPECT_EQ(failure["distinct_id"], id);
  EXPECT_EQ(failure["properties"]["command"], "ui_preferences_set");
  EXPECT_NE(failure["properties"].find("$ip"), nullptr);

  app.ok("telemetry_reset_install_id");
  capture(app, "photo_rotated");
  EXPECT_NE(arrived("photo_rotated")["distinct_id"], id);
  allow(app, false, false);
  // The file must be gone as soon as the withdrawal has been answered; nothing is waited for here.
  EXPECT_FALSE(home.exists(Driver::data_folder(home.path()) / "telemetry-install-id"));
}

TEST_F(Reporting, WithdrawingConsentStopsWhatIsWaitingBehindASlowCollector) {
  Driver app = launch();
  allow(app, true, false);
  for (int i = 0; i < 4; ++i) capture(app, "shoot_renamed");
  capture(app, "shoot_removed");
  // Makes sure that the collector is holding a rename before consent is withdrawn, so that the
  // removal is still waiting behind it.
  arrived("shoot_renamed");
  allow(app, false, false);
  // Only after the withdrawal: released earlier, the removal could have left while consent still
  // stood.
  release.cancel();
  allow(app, true, false);
  capture(app, "cover_set");
  // A later event has come through, so the removal had its chance to arrive before it is looked
  // for.
  arrived("cover_set");
  EXPECT_THAT(everything_sent(), Not(HasSubstr("shoot_removed")));
}

// The page sends with the consent it knew until the answer comes, and the withdrawal waits for
// its file on a slow disk.
TEST_F(Reporting, NothingCapturedRightAfterAWithdrawalIsSent) {
  Driver app = launch();
  allow(app, true, false);
  // Each access to the data folder is slowed, which keeps the withdrawal busy with its file while
  // the capture comes in.
  testing::must(app.await(
      app.send({{"slow_drive", json::Object{{"path", Driver::data_folder(home.path()).native()},
                                            {"delay_ms", 50}}}})));
  const std::uint64_t withdrawn = app.send(
      {{"invoke", "telemetry_set_consent"},
       {"args",
        parse_json(
            R"({"consent": {"analytics": false, "error_reports": false, "timings": false}})")}});
  // `send` does not wait for an answer, so this goes out while the withdrawal may still be under
  // way. Whether the capture is then accepted or refused does not matter, only that it never
  // reaches the collector.
  const std::uint64_t captured =
      app.send({{"invoke", "telemetry_capture"},
                {"args", parse_json(R"({"input": {"name": "cover_set"}})")}});
  testing::must(app.await(withdrawn));
  (void)app.await(captured);
  testing::must(app.await(app.send({{"slow_drive", nullptr}})));

  allow(app, true, false);
  capture(app, "photo_rotated");
  arrived("photo_rotated");
  EXPECT_THAT(everything_sent(), Not(HasSubstr("cover_set")));
}

TEST_F(Reporting, ACrashReportKeepsOnlyListedFacts) {
  Driver app = launch();
  allow(app, false, true);
  EXPECT_NE(app.ok("telemetry_ui_error", ui_error), nullptr);
  const json::Value report = arrived("renderer_boundary");
  // The error's own name, the function and the file are replaced by fixed words, and the line
  // number is left out.
  EXPECT_EQ(report["exception"]["values"][0], parse_json(R"({"stacktrace": {"frames":
      [{"function": "<unknown>", "in_app": false, "module": "<external>"}]}, "type": "Error"})"));
  app.quit();
  // The session that ends with the quit has counted the one page error.
  EXPECT_EQ(arrived("\"exited\"")["errors"], 1);
  EXPECT_EQ(collector.requests().front().path, "/api/7/envelope/");
}

TEST_F(Reporting, ARunThatVanishedIsReportedAtTheNextLaunch) {
  Driver killed = launch();
  allow(killed, false, true);
  const json::Value session = arrived("\"init\":true")["sid"];
  // A killed run never closes its session, so its marker file stays behind for the next launch to
  // find.
  killed.kill();
  // Not used by name, but it has to stay alive while its two reports are awaited.
  const Driver next = launch();
  EXPECT_EQ(arrived("\"abnormal\"")["sid"], session);
  EXPECT_EQ(arrived("native_crash_suspected")["message"], "Previous session ended unexpectedly");
}

TEST_F(Reporting, AChoiceThatCannotBeSavedTurnsEverythingOff) {
  Driver app = launch();
  allow(app, true, true);
  const Path file = Driver::data_folder(home.path()) / "telemetry-consent.json";
  std::filesystem::remove(file);
  // A folder now stands where the file belongs, so saving the choice must fail.
  home.dir(file);
  app.error("telemetry_update_privacy",
            R"({"update": {"kind": "change", "key": "timings", "value": true}})");
  // The change was only about timings, yet the two permissions granted before are withdrawn with
  // it.
  EXPECT_EQ(app.ok("telemetry_consent"),
            parse_json(R"({"analytics": false, "error_reports": false, "timings": false})"));
  EXPECT_NE(app.ok("telemetry_privacy")["save_warning"], nullptr);
}

TEST_F(Reporting, FeedbackNeedsNoConsentButIsScreened) {
  Driver app = launch();
  const auto send = [&](std::string_view message, const json::Value& screenshot = nullptr) {
    const json::Object input = {{"message", message},
                                {"email", " a@b.example "},
                                {"include_diagnostics", true},
                                {"screenshot_png_base64", screenshot}};
    const Driver::Answer answer =
        app.invoke("telemetry_send_feedback", json::Object{{"input", input}});
    // Gives the refusal's own text, so that each check below can tell why a message was turned
    // down.
    return answer ? "sent" : *answer.error().as_string();
  };
  EXPECT_THAT(send(" "), HasSubstr("Enter a message"));
  EXPECT_THAT(send("IMG_0001.CR3 is dark"), HasSubstr("photo name"));
  EXPECT_EQ(send("Lovely", "bm8gcG5n"), "The screenshot is invalid or too large.");
  // Checked before the message that is accepted, so it proves that none of the three refused ones
  // was sent.
  EXPECT_THAT(collector.requests(), IsEmpty());
  EXPECT_EQ(send("Lovely"), "sent");
  // The address arrives without the spaces around it.
  EXPECT_EQ(arrived("Lovely")["contexts"]["feedback"]["contact_email"], "a@b.example");
}

}  // namespace
}  // namespace vorlen::telemetry
