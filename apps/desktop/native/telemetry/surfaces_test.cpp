/*
 * Ends five workers in different ways and checks the event that comes of each. A WorkerScope gets
 * its reporter from the installed state, so the test installs a Collector, lets the scopes exit
 * and then reads what the Collector's sink kept.
 */
#include "native/telemetry/surfaces.h"

#include <gmock/gmock.h>
#include <sys/wait.h>

#include "base/scope_exit.h"
#include "testing/driver.h"

namespace vorlen::telemetry::surfaces {
namespace {

// Keeps what is handed to a reporter.
struct Collector final : TelemetryState {
  std::vector<EventInput> events;

  Sink reporter() override {
    // The sink holds a bare pointer, so the Collector must outlive each sink it gives out.
    return [this](EventInput event) { events.push_back(std::move(event)); };
  }
  bool capture(EventInput) override { return false; }
  void library_open_failed(const LibraryOpenFailure&) override {}
  void content_failed(ContentStep) override {}
  void cache_lookup(bool) override {}
  void library_observed() override {}
  std::function<void(SpanInput)> begin_span(TaskKind) override { return {}; }
  void launch(Launch) override {}
  void import_started(std::string_view) override {}
  void thumbnail_queued(std::string_view, std::string_view) override {}
  void job_changed(sqlite::Connection&, const jobs::DurableJob&, const jobs::Transition&) override {
  }
  void all_jobs_changed(sqlite::Connection&, const jobs::Transition&) override {}
  std::function<void(const jobs::Transition&)> begin_job(JobKind) override { return {}; }
};

TEST(Surfaces, EveryEndOfAWorkerIsAValidEvent) {
  const WorkerScope made_before_reporting;
  const auto collector = std::make_shared<Collector>();
  install(collector);
  // The installed state is shared by the whole process and would otherwise reach later tests.
  const ScopeExit uninstall([] { install(nullptr); });

  // Adds no event, since nothing was installed when this scope was made: five exits, four rows
  // below.
  made_before_reporting.exited({});
  WorkerScope().exited({.diagnostic = {.os = "5"}});
  WorkerScope().exited({.wait_status = W_EXITCODE(77, 0), .diagnostic = {.os = "28"}});
  WorkerScope().exited({.wait_status = SIGSEGV, .restart_outcome = RestartOutcome::backoff});
  WorkerScope().exited(
      {.wait_status = SIGKILL, .timed_out = true, .restart_outcome = RestartOutcome::next_request});

  json::Array seen;
  for (EventInput& event : collector->events) {
    // May coarsen values in place, so they are read after it.
    EXPECT_TRUE(event.validate(nullptr));
    seen.emplace_back(
        json::Array{event["exit_class"], event["exit_code"], event["signal"], event["os_error"]});
  }
  // An ok exit drops the error "5", code 77 becomes "other", and a timeout outranks its signal 9.
  EXPECT_EQ(json::Value(seen),
            testing::parse_json(R"([["ok", null, null, null], ["nonzero", "other", null, "28"],
                                          ["signal", null, 11, null], ["timeout", null, 9, null]])"));
}

}  // namespace
}  // namespace vorlen::telemetry::surfaces
