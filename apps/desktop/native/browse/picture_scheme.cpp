/*
 * Sends each request for a picture to the tile protocol, to the content feed or else to the image
 * protocol, and prepares the state behind them. `add_states` has to run before `set_up` and
 * `handle`, which look that state up in the app.
 */
#include "native/browse/picture_scheme.h"

#include <fmt/core.h>

#include "files/labels.h"
#include "native/browse/previews/changed_originals.h"
#include "native/browse/previews/image_protocol.h"
#include "native/browse/tiles/tile_protocol.h"
#include "native/telemetry/surfaces.h"
#include "native/updates/content/feed.h"
#include "preview/cache_layout.h"

namespace vorlen::picture_scheme {

using image_protocol::ImageProtocolState;
using tile_protocol::TileProtocolState;

namespace {

// With a drive labelled Photos the message opens with “The drive “Photos” is full”; without a
// label it speaks of this computer's disk.
std::string previews_disk_full(const Path& store) {
  const std::optional<files::DisplayLabel> drive = files::drive_label(store);
  const std::string disk =
      drive ? fmt::format("The drive “{}”", drive->text()) : std::string("This computer's disk");
  return disk +
         " is full, so Vorlen cannot keep new previews, and photos whose previews are not "
         "kept yet show none. Free some space on it.";
}

}  // namespace

void add_states(App& app) {
  app.add_state<ImageProtocolState>(app.state<library::CatalogState>(), app.clock());
  app.add_state<TileProtocolState>(app.state<library::CatalogState>());
}

void set_up(App& app) {
  using namespace telemetry;
  // Without a data folder there is nowhere to put the stores, so the failure is reported and
  // neither the watch on originals nor the pipeline starts.
  if (!app.data_folder()) {
    surfaces::emit(
        events::startup_failed(ErrorClass::expected, Stage::protocols, ErrorCode::unavailable));
    return;
  }
  const Path& data_folder = *app.data_folder();
  app.state<ImageProtocolState>().set_store_if_unset(data_folder / preview::previews_folder);
  // The callback holds the app by reference, so it must not be called once the app has gone.
  app.state<ImageProtocolState>().set_on_disk_full([&app](const Path& store) {
    app.emit(image_protocol::PreviewsDiskFull{previews_disk_full(store)});
  });
  app.state<TileProtocolState>().set_store_if_unset(
      std::make_shared<preview::TileStore>(data_folder / preview::tiles_folder));
  image_protocol::watch_changed_originals(app);
  surfaces::ServiceScope(ServiceKind::preview_pipeline).started();
}

void handle(App& app, const platform::SchemeRequest& request, platform::SchemeResponder respond) {
  // The last branch takes whatever the first two do not claim, malformed paths included, so the
  // image protocol is the one that refuses them. `respond` is moved into exactly one branch.
  if (tile_protocol::TileRequest::is_meant_by(request.path)) {
    app.state<TileProtocolState>().handle(request, {std::move(respond), scheme::Protocol::tile});
  } else if (request.path.starts_with("/content/")) {
    content::answer_image(app, request.path, std::move(respond));
  } else {
    app.state<ImageProtocolState>().handle(request, {std::move(respond), scheme::Protocol::image});
  }
}

}  // namespace vorlen::picture_scheme
