#include "native/telemetry/errors/error_reports.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "testing/temp_dir.h"

namespace vorlen::telemetry {
namespace {

using namespace std::chrono_literals;

// A crash report is made wherever something went wrong, which may be while another thread holds
// what it needs and waits for the crashing one: it must give up rather than wait.
TEST(ErrorReports, APanicNeverWaitsForALockThatAnotherThreadHolds) {
  const testing::TempDir folder;
  App app({.settings = {.crash_dsn = "https://key@errors.vorlen.test/7"},
           .data_folder = folder.path()});
  Standing standing(app, {});
  ErrorReports errors(standing);
  standing.consent.exchange({.error_reports = true});
  standing.identity->set_permissions({.error_reports = true});

  std::latch release(1);
  std::latch in_listener(1);
  std::atomic<bool> holding = false;
  standing.identity->on_epoch.add([&](const Epoch&) {
    if (!holding) return;
    in_listener.count_down();
    release.wait();
  });

  // Kept until the end, so that a report that does wait holds up only itself.
  std::vector<std::future<void>> panics;
  const auto reports_promptly = [&] {
    panics.push_back(
        std::async(std::launch::async, [&] { errors.report_panic(std::nullopt, true); }));
    return panics.back().wait_for(10s) == std::future_status::ready;
  };
  {
    const auto consent = standing.consent.lock();
    EXPECT_TRUE(reports_promptly()) << "while the consent is held";
  }
  holding = true;
  auto changing = std::async(std::launch::async, [&] { standing.identity->forget(); });
  in_listener.wait();
  EXPECT_TRUE(reports_promptly()) << "while the identity changes";
  release.count_down();
  changing.wait();
  holding = false;
}

}  // namespace
}  // namespace vorlen::telemetry
