#include <gtest/gtest.h>

#include "testing/driven_catalog.h"
#include "testing/driven_imports.h"
#include "testing/photo_files.h"

namespace vorlen::shell {
namespace {

using testing::Driver;

// A card that is connected and a folder that is dropped while the page reloads are told to the
// new page once it says that it listens for them, and a card pulled meanwhile not at all.
TEST(Application, APageThatLoadsLateHearsWhatWasSentWhileItLoaded) {
  const testing::TempDir home;
  for (const char* name : {"card/DCIM/a.jpg", "other/DCIM/b.jpg", "folder/c.jpg"})
    home.write(name, testing::jpeg_file({.size = {300, 200}}));
  (void)testing::create_library(home / "library");
  Driver app(home.path());
  testing::open_in(app, home / "library");
  // The watch looks on a thread of its own, so each change is waited for until it has been seen.
  const auto seen = [&] { testing::must(app.await(app.send({{"volume_changes_seen", 10}}))); };
  const auto mount = [&](const char* folder, const char* uuid) {
    const json::Object card{{"path", (home / folder).native()}, {"label", folder}, {"uuid", uuid}};
    testing::must(app.await(app.send({{"mount", card}})));
    seen();
  };

  testing::must(app.await(app.send({{"page_loads", true}})));
  mount("card", "1A2B-3C4D");
  mount("other", "5E6F-7A8B");
  testing::must(app.await(app.send({{"unmount", (home / "other").native()}})));
  seen();
  testing::must(app.await(app.send({{"drop", json::Array{(home / "folder").native()}}})));
  app.ok("library_status");  // Whatever else was to be sent has been by now.
  EXPECT_TRUE(app.take_events("volume-connected").empty());
  EXPECT_TRUE(app.take_events("source-dropped").empty());

  app.ok("page_listens", R"({"listener": "cards", "listening": true})");
  EXPECT_EQ(app.next_event("volume-connected")["source"]["display_name"], "card");
  app.ok("page_listens", R"({"listener": "drops", "listening": true})");
  EXPECT_EQ(app.next_event("source-dropped")["source"]["display_name"], "folder");
  app.ok("library_status");
  EXPECT_TRUE(app.take_events("volume-connected").empty()) << "the pulled card is not offered";
  EXPECT_TRUE(app.take_events("volume-disconnected").empty());
}

}  // namespace
}  // namespace vorlen::shell
