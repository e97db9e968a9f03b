#pragma once

#include <functional>

#include "testing/driver.h"
#include "testing/test_catalog.h"

namespace vorlen::testing {

// The application on a library whose rows were written beforehand. Add them, then call `launch`.
//
//   DrivenCatalog library;
//   library.add_photo();
//   library.launch();
//   library.request("catalog_set_cull", R"({"image_ids": ["1"], "cull": "pick"})");
class DrivenCatalog : public TestCatalog {
 public:
  // Hands the library over to the application. `db` goes on as a second, outside connection.
  // `before_opening` is what the user does before the library opens, such as signing in.
  void launch(const Driver::Options& options = {},
              const std::function<void(Driver&)>& before_opening = nullptr);
  // The same, leaving the upkeep that follows an opening nothing to write behind a test's back.
  void launch_settled(const Driver::Options& options = {},
                      const std::function<void(Driver&)>& before_opening = nullptr);
  // The same, as the library of the last run, which start-up reopens.
  void launch_remembered(const Driver::Options& options = {});

  // For the commands whose one argument is "request".
  json::Value request(std::string_view command, const Driver::Args& fields,
                      std::source_location where = std::source_location::current());
  // The code of the error.
  json::Value refusal(std::string_view command, const Driver::Args& fields,
                      std::source_location where = std::source_location::current());

  // Returns once the photo's quick preview of `kind` ("full" or "thumb") is kept, as the first pass
  // of an opening keeps it; throws after half a minute.
  void await_first_preview(std::string_view uid, std::string_view kind = "full") const;

  // Lays out the grid of a shoot or of the library, oldest first.
  json::Value prepare_grid(const json::Value& shoot_uid = nullptr, bool hide_rejects = false);

  // A package of the photos `ids` into `folder`, planned and its folders confirmed, as the hand-off
  // sheet leaves it before Start. Answers what `handoff_prepare` answered.
  json::Value prepare_package(const Path& folder, json::Array ids);

  std::optional<Driver> app;

 private:
  void hand_over();
};

// The library's status once start-up has reopened the last one, or found that it cannot.
json::Value settled_status(Driver& app);

// A plan that hands the whole library's photos of `status` ("all", "picks") off as a package into
// the folder of `destination_token`, without sidecars, for `handoff_prepare`.
json::Object library_package_plan(const json::Value& destination_token, std::string_view status);

// Makes the library in `folder` the application's open one.
void open_in(Driver& app, const Path& folder);

}  // namespace vorlen::testing
