#pragma once

#include <string_view>

#include "base/bytes.h"
#include "preview/containers/orientation.h"
#include "preview/tiles/error.h"

// What the application and its tile worker say to each other. The worker is started with `flag`,
// the store's folder and the key, and reads a header and the source. It then asks for the decode
// turn, is granted it, and releases it once it has the pixels. Its exit status is the outcome.
namespace vorlen::tile_protocol::wire {

constexpr std::string_view flag = "--vorlen-tile-worker-v1";

constexpr std::string_view ask = "A";
constexpr std::string_view grant = "G";
constexpr std::string_view release = "R";

struct Header {
  static constexpr std::size_t size = 10;

  std::uint64_t source_bytes = 0;
  preview::Orientation orientation = preview::Orientation::unknown;
  bool find_embedded = false;  // The source is a RAW file, of which its JPEG is wanted.

  Bytes encode() const;
  // Nothing for a source that is too large, or a field that is out of range.
  static std::optional<Header> decode(ByteView bytes);
};

constexpr int panic_status = 101;

// How the worker makes a failure known.
struct Farewell {
  int exit_status;
  preview::worker_diag::Diagnostic diagnostic;
};
Farewell farewell_of(const preview::TileError& error);

// What an exit status means to the application.
preview::TileResult<void> outcome_of(std::optional<int> exit_status);

}  // namespace vorlen::tile_protocol::wire
