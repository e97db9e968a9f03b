/*
 * Runs imports on a temporary folder and a test catalog, passing itself to the import functions as
 * their environment.
 */
#include "testing/import_rig.h"

namespace vorlen::testing {

Path ImportRig::add_jpeg(const Path& path, const std::string& taken) const {
  return photos.write(path, jpeg_file({.exif = {.taken = taken}}));
}

import::PreparedImport ImportRig::prepared(import::ImportRequest request) {
  // Replaces any root that the caller has set.
  request.root_id = root_id;
  return must(import::prepare(*this, request));
}

import::ImportSummary ImportRig::run(import::ImportRequest request) {
  return must(import::execute(*this, prepared(std::move(request)), {}, {}));
}

std::optional<preview::QueuedLibrary> ImportRig::preview_library() {
  files::LibraryRoots roots;
  roots.install_root_id(root_id, files::open_root(photos.path()));
  return preview::QueuedLibrary{std::move(roots), ""};
}

bool ImportRig::with_catalog(const std::function<void(sqlite::Connection&)>& work) {
  // Held while `work` runs, so `work` must not call `with_catalog` again: the mutex is not
  // recursive. `db` takes no lock.
  const std::scoped_lock lock(catalog_mutex_);
  work(catalog.db);
  return true;
}

}  // namespace vorlen::testing
