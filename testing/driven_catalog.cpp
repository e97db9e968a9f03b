/*
 * Puts a prepared library in the hands of a running application and wraps the calls that tests
 * repeat. The launch functions first swap `db` for a fresh outside connection, then start `app`,
 * then open the library or let start-up reopen it, so rows written through `db` beforehand are
 * there when the application reads them. The request helpers work through `app`, which is empty
 * until a launch has run.
 */
#include "testing/driven_catalog.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "catalog/roots/folder_identity.h"
#include "catalog/roots/identity_backfill.h"
#include "testing/must.h"

namespace vorlen::testing {

void DrivenCatalog::launch(const Driver::Options& options,
                           const std::function<void(Driver&)>& before_opening) {
  hand_over();
  app.emplace(temp.path(), options);
  if (before_opening) before_opening(*app);
  open_in(*app, temp / "library");
}

void DrivenCatalog::launch_remembered(const Driver::Options& options) {
  hand_over();
  temp.write(
      Driver::data_folder(temp.path()) / "last_library.json",
      json::to_text(json::Object{{"path", (temp / "library").native()}, {"name", "Library"}}));
  app.emplace(temp.path(), options);
  if (settled_status(*app)["kind"] != "ready") throw std::runtime_error("it was not reopened");
}

void DrivenCatalog::hand_over() {
  // The new connection is opened from the old one's path before the assignment replaces the old
  // one.
  db = {must(sqlite::Connection::open(db.path(), sqlite::Access::read_write)), nullptr};
  // The application uses the same database, so a statement here waits up to ten seconds for a lock
  // instead of failing at once as busy.
  db.set_busy_timeout(std::chrono::seconds(10));
}

void DrivenCatalog::launch_settled(const Driver::Options& options,
                                   const std::function<void(Driver&)>& before_opening) {
  run("INSERT OR IGNORE INTO derived_version (name, version) VALUES ('pair_repair', 1)");
  // The files that are there are known by what they hold, as after an import; the others get a
  // fingerprint of their own, so that the identity check has nothing to do. A test may have damaged
  // the rows that the backfill reads.
  (void)catalog::identity_backfill::run(db);
  // Image 7 gets "1:" and then 63 zeros and a 7, so no two images share one. It runs after the
  // backfill because it fills every row that is still null.
  run("UPDATE image_meta SET quick_fp = printf('1:%064d', image_id) WHERE quick_fp IS NULL");
  (void)catalog::record_folder_identities(db);
  launch(options, before_opening);
}

void DrivenCatalog::await_first_preview(std::string_view uid, std::string_view kind) const {
  // A uid "ab12" of kind "thumb" is looked for at previews/v4/jpeg/thumb/ab/ab12.jpg.
  const Path kept = Driver::data_folder(temp.path()) / "previews/v4/jpeg" / kind /
                    uid.substr(0, 2) / (std::string(uid) + ".jpg");
  for (int tries = 0; !std::filesystem::exists(kept); ++tries) {
    // 3000 waits of 10 ms make the half minute.
    if (tries == 3000) throw std::runtime_error("no first preview");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

json::Value DrivenCatalog::request(std::string_view command, const Driver::Args& fields,
                                   std::source_location where) {
  return app->ok(command, json::Object{{"request", fields.value}}, where);
}

json::Value DrivenCatalog::refusal(std::string_view command, const Driver::Args& fields,
                                   std::source_location where) {
  return app->error(command, json::Object{{"request", fields.value}}, where)["code"];
}

json::Value DrivenCatalog::prepare_grid(const json::Value& shoot_uid, bool hide_rejects) {
  const json::Object query{{"shoot_uid", shoot_uid},
                           {"hide_rejects", hide_rejects},
                           {"sort", "capture"},
                           {"descending", false}};
  return app->ok("catalog_grid_prepare", json::Object{{"query", query}});
}

json::Value settled_status(Driver& app) {
  while (true) {
    json::Value status = app.ok("library_status");
    // Any other kind ends the wait, not just "ready", so the caller has to look at what it got.
    if (status["kind"] != "loading" && status["kind"] != "reopening") return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void open_in(Driver& app, const Path& folder) {
  // The answer is queued first, since choosing the folder asks the picker for it.
  app.pick(folder);
  app.ok("library_choose_folder");
  app.ok("library_open");
}

json::Value DrivenCatalog::prepare_package(const Path& folder, json::Array ids) {
  using json::Object;
  std::filesystem::create_directories(folder.native());
  app->pick(folder);
  const json::Value token = request("handoff_pick_package", R"({"source_root_ids": []})")["token"];
  Object plan = library_package_plan(token, "all");
  // Never the end, since the plan made above has a "scope" member; renaming that key there breaks
  // this.
  const auto scope = std::ranges::find(plan, "scope", &json::Member::key);
  scope->value = Object{{"kind", "explicit"}, {"ids", std::move(ids)}};
  json::Value prepared = request("handoff_prepare", plan);
  json::Array tokens;
  for (const json::Value& destination : *prepared["destinations"].as_array()) {
    tokens.push_back(destination["token"]);
  }
  // Each destination is both confirmed and consented to, so the same tokens go in twice.
  request("handoff_confirm_destinations", Object{{"tokens", tokens}, {"consented_tokens", tokens}});
  return prepared;
}

json::Object library_package_plan(const json::Value& destination_token, std::string_view status) {
  using json::Object;
  return Object{{"rating_mapping", "one_star"},
                {"scope", Object{{"kind", "library"}}},
                {"target", "package"},
                {"variant", "both"},
                {"status", std::string(status)},
                {"write_xmp_next_to_originals", false},
                {"package", Object{{"embed_xmp", false}, {"generic_sidecar", false}}},
                {"destination_token", destination_token}};
}

}  // namespace vorlen::testing
