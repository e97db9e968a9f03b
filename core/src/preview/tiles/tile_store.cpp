/*
 * Serves tiles and descriptors from the pyramids on disk and builds those that are missing. Every
 * public call that takes a key has it checked by `image_dir` before a path is made from it. Work
 * on one pyramid runs under its key's lock, except for a first, optimistic read of the descriptor.
 * Reads that reveal damage remove the whole pyramid and report the error, so the next call finds
 * nothing and a build can start afresh.
 */
#include "preview/tiles/tile_store.h"

#include "files/contained.h"
#include "preview/cache_layout.h"
#include "preview/containers/jpeg_segments.h"
#include "preview/tiles/eviction.h"
#include "preview/tiles/pyramid_writer.h"

namespace vorlen::preview {
namespace {

using Kind = TileError::Kind;

constexpr std::uint64_t max_meta_bytes = 4096;

// Uses the kind that `shows_damage` looks for, so returning this leads to the pyramid's removal.
IoError damaged(std::string what) {
  return {IoErrorKind::invalid_data, std::move(what)};
}

// A link in the folder's place is no pyramid.
IoResult<std::optional<Descriptor>> read_meta(const Path& folder) {
  std::error_code ignored;
  if (std::filesystem::is_symlink(folder, ignored)) return std::nullopt;
  const auto text = TRY(if_found(files::read_text(folder / meta_file, max_meta_bytes)));
  if (!text) return std::nullopt;
  const std::optional<Descriptor> descriptor = Descriptor::from_meta(*text);
  if (!descriptor) return fail(damaged("the pyramid's description is malformed"));
  return descriptor;
}

IoResult<Bytes> read_tile(const Path& folder, TileAddress tile) {
  Bytes bytes = TRY(TRY(files::open_path(folder / tile.file_name())).read_all());
  // Checks both ends without decoding, which catches an empty or cut-off file cheaply.
  if (!jpeg::has_signature(bytes) || !ByteView(bytes).text().ends_with(jpeg::end_of_image)) {
    return fail(damaged("the tile is incomplete"));
  }
  return bytes;
}

// A missing tile counts as damage because the meta was read just before and promises it. Other
// errors may pass, so they leave the pyramid in place.
bool shows_damage(const IoError& error) {
  return error.kind == IoErrorKind::invalid_data || error.kind == IoErrorKind::not_found;
}

void touch(const Path& folder) {
  using namespace std::chrono;
  const nanoseconds now = std::chrono::system_clock::now().time_since_epoch();
  const files::FileTime time{now / 1s, static_cast<std::uint32_t>((now % 1s).count())};
  // Eviction takes the meta's modification time as the last use. A failure is ignored, as it only
  // makes the pyramid look older than it is.
  if (const auto meta = files::open_path(folder / meta_file)) (void)meta->set_modified(time);
}

}  // namespace

TileResult<Path> TileStore::image_dir(std::string_view key) const {
  if (!is_valid_key(key)) return fail(Kind::invalid_key);
  return root_ / current_version / shard_of(key) / key;
}

TileResult<std::optional<Descriptor>> TileStore::cached_descriptor(std::string_view key) {
  // A pyramid comes and goes by one rename, so only a failure needs the lock.
  if (const auto descriptor = read_meta(TRY(image_dir(key)))) return *descriptor;
  // The second read happens under the lock because it may discard, which must not hit a pyramid
  // that another thread has just rebuilt.
  const KeyLocks::Hold hold = locks_.lock(key);
  return read_or_discard_meta(key);
}

TileResult<Bytes> TileStore::cached_tile(std::string_view key, TileAddress tile,
                                         const CancellationToken& cancel) {
  if (tile.level > TileAddress::max_level ||
      std::max(tile.column, tile.row) > TileAddress::max_index) {
    return fail(Kind::invalid_tile);
  }
  const Path folder = TRY(image_dir(key));
  TRY(check_cancel(cancel));

  // Held until the tile is read and touched, so that this store's eviction passes the pyramid over
  // meanwhile.
  const KeyLocks::Hold hold = locks_.lock(key);
  const std::optional<Descriptor> descriptor = TRY(read_or_discard_meta(key));
  if (!descriptor) return fail(Kind::descriptor_required);
  // Must come before the tile is opened: a tile outside the picture has no file, and its absence
  // would be taken for damage and cost an intact pyramid.
  if (!descriptor->region_of(tile)) return fail(Kind::invalid_tile);
  Bytes bytes = TRY(read_or_discard_tile(key, tile));
  touch(folder);
  return bytes;
}

TileResult<Descriptor> TileStore::ensure_from_bytes(std::string_view key, const TileBuild& build) {
  // Held for the whole build. A second caller with the same key waits here, then finds the
  // finished pyramid on the next line and decodes nothing.
  const KeyLocks::Hold hold = locks_.lock(key);
  if (const std::optional<Descriptor> existing = TRY(read_or_discard_meta(key))) return *existing;
  TRY(check_cancel(build.decode.cancel));

  const Hash256 identity = DecodeFailures::source_identity(build.source);
  // Returns the remembered error if this very source has already failed for this key, which spares
  // another costly decode.
  TRY(decode_failures_.recall(key, identity));
  const TileResult<Descriptor> built = build_pyramid(key, build);
  decode_failures_.record(key, identity, built ? TileResult<void>() : fail(built.error()));
  return built;
}

TileResult<void> TileStore::discard(std::string_view key) {
  // Only checks the key; the path itself is not needed.
  TRY(image_dir(key));
  const KeyLocks::Hold hold = locks_.lock(key);
  discard_pyramid(root_, key);
  return {};
}

TileResult<void> TileStore::evict_after_build(std::string_view key) {
  TRY(image_dir(key));
  // Passing `locks_` is what protects pyramids that other threads are reading or building.
  return evict(root_, budget_, key, locks_);
}

TileResult<std::optional<Descriptor>> TileStore::read_or_discard_meta(std::string_view key) const {
  IoResult<std::optional<Descriptor>> descriptor = read_meta(TRY(image_dir(key)));
  if (descriptor) return *descriptor;
  // If the root itself does not open, the fault is not the pyramid's: the error then names
  // `root_open` and nothing is discarded.
  TRY(during(CacheStep::root_open, files::open_dir_nofollow(root_)));
  if (shows_damage(descriptor.error())) discard_pyramid(root_, key);
  return during(CacheStep::other, std::move(descriptor));
}

TileResult<Bytes> TileStore::read_or_discard_tile(std::string_view key, TileAddress tile) const {
  IoResult<Bytes> bytes = read_tile(TRY(image_dir(key)), tile);
  if (!bytes && shows_damage(bytes.error())) discard_pyramid(root_, key);
  return during(CacheStep::other, std::move(bytes));
}

TileResult<Descriptor> TileStore::build_pyramid(std::string_view key,
                                                const TileBuild& build) const {
  TileSource source = TRY(decode_tile_source(build.source, build.hint, build.decode));
  // Called with the key's lock held, so a callback that asks this store for the same key's tiles
  // would wait for itself.
  if (build.on_decoded) build.on_decoded();
  const Descriptor descriptor = source.descriptor;
  TRY(write_pyramid(root_, key, std::move(source), build.decode.cancel));
  return descriptor;
}

}  // namespace vorlen::preview
