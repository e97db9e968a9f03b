/*
 * Works out the path that the sample pack has as a root, and asks the catalog whether any selected
 * photo belongs to the root stored under exactly that path.
 */
#include "native/library/sample_identity.h"

#include "files/mounts.h"

namespace vorlen::sample_ipc {

std::optional<Path> identity(const App& app) {
  if (!app.data_folder()) return std::nullopt;
  const auto data = files::resolve_without_network(*app.data_folder(), {});
  return data ? std::optional(data->path / "samples" / "1") : std::nullopt;
}

SqlResult<bool> contains(const App& app, sqlite::Connection& db, catalog::ImageIds ids) {
  if (!app.data_folder()) return false;  // There is nowhere that a sample could have been put.
  const Path root = identity(app).value_or(*app.data_folder() / "samples" / "1");
  // SQLite keeps the order of a CROSS JOIN, so the query starts from the selected ids instead of
  // scanning the images.
  return db.one<bool>(R"(
      SELECT EXISTS (SELECT 1 FROM json_each(?1) selected
                     CROSS JOIN images i ON i.id = selected.value
                     CROSS JOIN roots r ON r.id = i.root_id WHERE r.path = ?2))",
                      catalog::id_list(ids), root.native());
}

}  // namespace vorlen::sample_ipc
