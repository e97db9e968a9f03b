#pragma once

#include "native/browse/scheme/refusal.h"
#include "native/library/catalog_state.h"
#include "preview/size.h"

// What the picture scheme asks the catalog. Each call takes the catalog's lock for one short read,
// and calls no drive while it holds it.
namespace vorlen::scheme {

struct PhotoSource {
  std::string uid;
  std::string relative_path;
  files::RootHandle root;  // Null while the root is offline, or its drive has yet to answer.
  // Its drive has yet to answer the opening of the root, or opening it again.
  bool root_opening = false;
  // No file is its original (`relative_path` is empty): what was kept of it is all there is.
  bool set_aside = false;
  std::int64_t root_id = 0;
  std::string root_path = {};
  // Its folder could not be opened and its drive does not answer: it is waited for, not out of
  // reach, as the folder's row and its shoots' rows tell it.
  bool drive_silent = false;
  // The library's folders as they were when the photo was looked up, bound to that library.
  std::optional<files::LibraryRoots> roots = std::nullopt;

  // Why the original cannot be read while `root` is null.
  Refusal root_refusal() const {
    return root_opening || drive_silent ? Refusal::drive_not_answering()
                                        : Refusal::root_unavailable();
  }
};

// The photo's row, and whether its folder has still to open; its folder is not asked for yet.
Result<PhotoSource, Refusal> lookup_record(library::CatalogState& catalog, std::int64_t image_id);
// Sets the photo's folder where it is open, never waiting for one: a folder that was let go begins
// to open again, and is opening meanwhile. Answers whether `reopened` will be told what the
// opening came to, as `LibraryRoots::get_or_open` tells it.
bool find_root(PhotoSource& photo, files::LibraryRoots::Reopened reopened = {});
// Both.
Result<PhotoSource, Refusal> lookup_source(library::CatalogState& catalog, std::int64_t image_id);
// The same, but a root that is not open is refused too.
Result<PhotoSource, Refusal> lookup(library::CatalogState& catalog, std::int64_t image_id);

// These two answer nothing when the catalog cannot say.
std::optional<bool> source_is_raw(library::CatalogState& catalog, std::int64_t image_id);
std::optional<preview::Size> catalog_size(library::CatalogState& catalog, std::int64_t image_id);

// Whether the open catalog is known to have such a photo.
bool is_catalogued(library::CatalogState& catalog, std::string_view uid);

}  // namespace vorlen::scheme
