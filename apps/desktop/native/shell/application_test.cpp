#include <gtest/gtest.h>

#include "testing/driven_catalog.h"
#include "testing/driven_imports.h"
#include "testing/photo_files.h"

namespace vorlen::shell {
namespace {

using testing::Driver;

// The library of the last run may reopen, and an import finish, while the page loads or reloads,
// which then hears none of their events: what it reads when it loads must tell it all the same.
TEST(Application, APageThatLoadsLateReadsWhatItsEventsWouldHaveSaid) {
  const testing::TempDir home;
  for (const char* name : {"a.jpg", "b.jpg"})
    home.write(Path("card") / name, testing::jpeg_file({.size = {300, 200}}));
  (void)testing::create_library(home / "library");
  {
    Driver first(home.path());
    testing::open_in(first, home / "library");
  }
  Driver app(home.path());
  ASSERT_EQ(testing::settled_status(app)["kind"], "ready");  // As a page that then reloads saw it.
  const json::Value job =
      testing::start_in_place(app, testing::pick_source(app, home / "card"), testing::one_shoot);
  const json::Value heard = testing::await_job(app, job);
  ASSERT_EQ(heard["kind"], "completed");

  // The page loads again now.
  EXPECT_EQ(app.ok("library_status")["kind"], "ready");
  EXPECT_EQ(app.ok("catalog_first_page", json::Object{{"limit", 50}})["rows"].as_array()->size(),
            2U);
  EXPECT_EQ(app.ok("import_status", testing::as_request(json::Object{{"job_id", job}}))["phase"],
            heard);
  const json::Value running = app.ok("import_running");
  for (const json::Value& listed : *running.as_array())
    EXPECT_NE(listed["progress"]["job_id"], job) << "a finished import is not offered again";
}

}  // namespace
}  // namespace vorlen::shell
