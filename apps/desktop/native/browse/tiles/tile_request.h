#pragma once

#include "native/browse/scheme/refusal.h"
#include "preview/tiles/descriptor.h"

namespace vorlen::tile_protocol {

// One of the two pictures that a photo can have.
struct PictureId {
  std::int64_t image_id = 0;
  bool raw = false;  // Developed from the sensor data, rather than the JPEG.

  // "42" or "42:raw".
  static std::optional<PictureId> parse(std::string_view text);

  auto operator<=>(const PictureId&) const = default;
};

// /dzi/<id>.dzi, /dzi/<id>_files/<level>/<column>_<row>.jpg or /tile/<id>/<level>/<column>/<row>,
// with ?source=jpg or ?source=raw and, for a descriptor, prefetch=1. A tile's path may give the
// revision of the photo's pictures after its id, once they were made again.
struct TileRequest {
  PictureId picture;
  std::optional<preview::TileAddress> tile;  // None when the descriptor is asked for.
  bool prefetch = false;

  static bool is_meant_by(std::string_view path);
  static Result<TileRequest, scheme::Refusal> parse(const platform::SchemeRequest& request);
};

}  // namespace vorlen::tile_protocol
