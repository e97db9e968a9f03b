#pragma once

#include <functional>

#include "files/dir.h"
#include "preview/tiles/decode_failures.h"
#include "preview/tiles/key_locks.h"
#include "preview/tiles/tile_source.h"

namespace vorlen::preview {

struct TileBuild {
  ByteView source;
  Orientation hint = Orientation::unknown;
  DecodeOptions decode;
  // Called when the source is decoded and only the cutting is left.
  std::function<void()> on_decoded;
};

// The Deep Zoom pyramids on the disk, one for each key. Any thread may use it, and other processes
// may build into the same folder.
//
// A pyramid that is found damaged answers `cache` once and is removed, so that it is built anew.
class TileStore {
 public:
  static constexpr std::uint64_t default_budget = std::uint64_t{2} << 30;

  // Touches no file.
  explicit TileStore(Path root, std::uint64_t budget = default_budget)
      : root_(std::move(root)), budget_(budget) {}

  const Path& root() const { return root_; }
  DecodeFailures& decode_failures() { return decode_failures_; }

  // Nothing when there is no pyramid. It does not count as a use.
  TileResult<std::optional<Descriptor>> cached_descriptor(std::string_view key);
  TileResult<Bytes> cached_tile(std::string_view key, TileAddress tile,
                                const CancellationToken& cancel = {});

  // Builds the pyramid unless it is there.
  TileResult<Descriptor> ensure_from_bytes(std::string_view key, const TileBuild& build);
  // Removes the pyramid of `key`, if there is one, so that it is built anew.
  TileResult<void> discard(std::string_view key);
  // Brings the store back within its budget, at the cost of any pyramid but that of `key`.
  TileResult<void> evict_after_build(std::string_view key);

 private:
  TileResult<Path> image_dir(std::string_view key) const;
  // These three need the key's lock.
  TileResult<std::optional<Descriptor>> read_or_discard_meta(std::string_view key) const;
  TileResult<Bytes> read_or_discard_tile(std::string_view key, TileAddress tile) const;
  TileResult<Descriptor> build_pyramid(std::string_view key, const TileBuild& build) const;

  Path root_;
  std::uint64_t budget_;
  KeyLocks locks_;
  DecodeFailures decode_failures_;
};

}  // namespace vorlen::preview
