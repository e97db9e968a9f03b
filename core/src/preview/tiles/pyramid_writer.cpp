/*
 * Writes a pyramid into a temporary folder beside its final place and renames it there once it is
 * complete. The tiles are cut level by level from the largest down, several at a time, while one
 * image is halved between levels; the meta follows the last tile. The publish gate is entered
 * twice, to set up the folders and for the rename, but not during the slow encoding between them.
 * Removal takes the opposite way, from the final name to a temporary one, so both share the
 * temporary names.
 */
#include "preview/tiles/pyramid_writer.h"

#include <fmt/core.h>
#include <unistd.h>

#include <atomic>

#include "base/guarded.h"
#include "base/parallel.h"
#include "base/scope_exit.h"
#include "files/contained.h"
#include "preview/cache_layout.h"
#include "preview/gates/publish_gate.h"
#include "preview/pixels/resize.h"

namespace vorlen::preview {
namespace {

using files::Dir;

constexpr int tile_quality = 85;
// Someone is waiting for the pyramid, and only one is built at a time.
constexpr std::size_t encoder_threads = 4;

// The closing dash matters to the prefix search in `discard_unfinished_pyramids`: without it,
// process 12 would also match the folders of process 123.
std::string temp_prefix(int process) {
  return fmt::format(".tile-{}-", process);
}

std::string next_temp_name() {
  // The counter keeps names apart within the process, across threads and keys; the process id
  // keeps them apart between processes.
  static std::atomic<std::uint64_t> counter = 0;
  return temp_prefix(getpid()) + std::to_string(counter++);
}

// Any failure reads as "no shard", which suits the callers, whose removals are best effort.
std::optional<Dir> open_shard(const Path& root, std::string_view key) {
  const std::optional<Dir> store = files::open_dir_nofollow(root).value_or(std::nullopt);
  if (!store) return std::nullopt;
  return store->open_dir((Path(current_version) / shard_of(key)).native()).ok();
}

struct BuildFolders {
  Dir shard;
  Dir temp;
};

TileResult<BuildFolders> prepare_folders(const Path& root, std::string_view key,
                                         std::string_view temp_name) {
  using enum CacheStep;
  const publish_gate::Publishing publishing;
  const Dir store = TRY(during(root_open, files::open_or_create_dir_nofollow(root)));
  const Dir version = TRY(during(version_dir, files::create_dir_nofollow(store, current_version)));
  Dir shard = TRY(during(shard_dir, files::create_dir_nofollow(version, shard_of(key))));
  // Clears the target name, so that the final rename does not meet an older pyramid or a stray.
  TRY(during(remove_stale, files::remove_child(shard, key)));
  // An earlier process with our id may have left this very name.
  TRY(during(remove_stale, files::remove_child(shard, temp_name)));
  Dir temp = TRY(during(tmp_dir, files::create_dir_nofollow(shard, temp_name)));
  return BuildFolders{std::move(shard), std::move(temp)};
}

IoResult<files::File> write_new(const Dir& folder, std::string_view name, ByteView contents) {
  files::File file = TRY(folder.create_new(name));
  TRY(file.write_all(contents));
  return file;
}

TileResult<void> write_tile(const Dir& folder, const TileSource& source, TileAddress tile,
                            const CancellationToken& cancel) {
  TRY(check_cancel(cancel));
  // Has a value, because `tile` comes from `tiles_of` of the same descriptor.
  const Region region = source.descriptor.region_of(tile).value();
  const Bytes jpeg = TRY(encode_jpeg(source.image, region, tile_quality));
  TRY(during(CacheStep::tile_write, write_new(folder, tile.file_name(), jpeg)));
  return {};
}

// `source.image` is the picture at `level`.
TileResult<void> write_level(const Dir& folder, const TileSource& source, std::uint32_t level,
                             const CancellationToken& cancel) {
  const std::vector<TileAddress> tiles = source.descriptor.tiles_of(level);
  Guarded<TileResult<void>> outcome;
  parallel_for(tiles.size(), encoder_threads, [&](std::size_t i) {
    // After one failure the tiles not yet begun are skipped. Those under way still finish, and if
    // several fail, the last one stored is reported.
    if (!outcome.copy()) return;
    TileResult<void> written = write_tile(folder, source, tiles[i], cancel);
    if (!written) *outcome.lock() = std::move(written);
  });
  return outcome.copy();
}

TileResult<void> write_levels(const Dir& folder, TileSource source,
                              const CancellationToken& cancel) {
  // Level 0 is written after the loop, as nothing is halved after it. A picture of 600 by 1025
  // starts at level 11, is 300 by 513 at level 10 and 150 by 257 at level 9, since halves round
  // up.
  for (std::uint32_t level = source.descriptor.max_level(); level > 0; --level) {
    TRY(write_level(folder, source, level, cancel));
    source.image = TRY(box_half(source.image));
  }
  return write_level(folder, source, 0, cancel);
}

// Only this file is synced. A tile that a power cut takes is noticed when it is read.
IoResult<void> write_meta(const Dir& folder, const Descriptor& descriptor) {
  return TRY(write_new(folder, meta_file, descriptor.meta())).sync();
}

}  // namespace

TileResult<void> write_pyramid(const Path& root, std::string_view key, TileSource source,
                               const CancellationToken& cancel) {
  const std::string temp_name = next_temp_name();
  const BuildFolders folders = TRY(prepare_folders(root, key, temp_name));
  // Runs on every way out. After a successful rename the temporary name is already gone, so the
  // published pyramid is not touched.
  const ScopeExit clean_up([&] { (void)files::remove_child(folders.shard, temp_name); });

  // Copied now, because `source` is moved away on the next line and the meta needs the descriptor
  // afterwards.
  const Descriptor descriptor = source.descriptor;
  TRY(write_levels(folders.temp, std::move(source), cancel));
  TRY(during(CacheStep::meta_write, write_meta(folders.temp, descriptor)));
  TRY(check_cancel(cancel));

  const publish_gate::Publishing publishing;
  return during(CacheStep::rename, folders.shard.rename(temp_name, folders.shard, key));
}

void discard_pyramid(const Path& root, std::string_view key) {
  const std::optional<Dir> shard = open_shard(root, key);
  const std::string temp_name = next_temp_name();
  // If the removal stops halfway, the rest bears a temporary name, so no reader takes it for a
  // pyramid and `discard_unfinished_pyramids` can find it.
  if (shard && shard->rename(key, *shard, temp_name)) (void)files::remove_child(*shard, temp_name);
}

void discard_unfinished_pyramids(const Path& root, std::string_view key, int builder) {
  const std::optional<Dir> shard = open_shard(root, key);
  if (!shard) return;
  for (const files::DirEntry& entry : shard->list().value_or(std::vector<files::DirEntry>())) {
    if (entry.name.starts_with(temp_prefix(builder))) (void)files::remove_child(*shard, entry.name);
  }
}

}  // namespace vorlen::preview
