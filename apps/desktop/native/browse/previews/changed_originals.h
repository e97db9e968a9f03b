#pragma once

#include "files/pinned_source.h"
#include "import/exif/same_photo.h"
#include "native/bridge/app.h"
#include "native/library/catalog_state.h"

// Photos whose originals another program changed in place. Their previews and pyramids are made
// again from the file as it is now, under new paths, since the window keeps a full preview by its
// address, and the photo is marked until the file is taken in as it is now.
namespace vorlen::image_protocol {

enum class OriginalNow { changed_elsewhere, taken_in };

// Lets the preview store, and each build of a pyramid, tell of an original that changed since its
// previews were made, and the pyramids know a RAW whose sensor data, as the previews last saw it,
// could not be developed. Once the stores are set up.
void watch_changed_originals(App& app);

// What the catalog knows of the photo to judge a changed original by, as the bring-in judges it:
// none once it is no longer there, and then the file is taken as another photo. Never asked within
// a call to a drive.
std::optional<import::ImportedFacts> known_facts(library::CatalogState& catalog,
                                                 std::string_view uid);

// Gives the photo's previews a new path and forgets them and its pyramids, and marks the photo, or
// clears its mark once its file is `taken_in`. Not under the catalog's lock.
void renew_previews(App& app, std::string_view uid, OriginalNow now);

}  // namespace vorlen::image_protocol
