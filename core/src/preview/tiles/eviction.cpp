/*
 * Shrinks the tile store in one pass, with publishing paused throughout. The pass works from the
 * root inwards: old versions go first, then strays as the current version is listed, and last the
 * pyramids, oldest use first. Readers and builders share the key locks with it, so a pyramid that
 * one of them holds is passed over. An error that is not tolerated ends the pass, and what was
 * removed before it stays removed.
 */
#include "preview/tiles/eviction.h"

#include <algorithm>

#include "files/contained.h"
#include "preview/cache_layout.h"
#include "preview/gates/publish_gate.h"
#include "preview/tiles/descriptor.h"

namespace vorlen::preview {
namespace {

using files::Dir;

struct Candidate {
  std::string shard;
  std::string name;
  std::uint64_t cost = 0;
  files::FileTime last_use;  // The epoch for an unfinished pyramid, which so goes first.
};

// Anything but a folder under the current version's name is removed too, since it would stand
// where the pyramids belong.
IoResult<void> remove_old_versions(const Dir& store) {
  for (const files::DirEntry& entry : TRY(store.list())) {
    const bool is_current =
        entry.name == current_version && entry.kind == files::FileKind::directory;
    if (is_version_name(entry.name) && !is_current) TRY(files::remove_child(store, entry.name));
  }
  return {};
}

// The names of the folders in `dir`, after removing whatever else is in it.
IoResult<std::vector<std::string>> keep_only_folders(const Dir& dir) {
  std::vector<std::string> folders;
  for (const files::DirEntry& entry : TRY(dir.list())) {
    if (entry.kind == files::FileKind::directory) {
      folders.push_back(entry.name);
    } else {
      TRY(files::remove_child(dir, entry.name));
    }
  }
  return folders;
}

IoResult<std::vector<Candidate>> list_candidates(const Dir& version) {
  std::vector<Candidate> candidates;
  for (const std::string& shard_name : TRY(keep_only_folders(version))) {
    // A shard that does not open is left out: its pyramids are neither candidates nor part of the
    // total.
    const IoResult<Dir> shard = version.open_dir(shard_name);
    if (!shard) continue;
    for (const std::string& name : TRY(keep_only_folders(*shard))) {
      // A damaged pyramid may be discarded by its reader at any moment.
      const std::optional<Dir> pyramid = TRY(if_found(shard->open_dir(name)));
      if (!pyramid) continue;
      const files::Metadata meta = pyramid->stat(meta_file).value_or(files::Metadata());
      candidates.push_back({shard_name, name, files::size_of(*pyramid), meta.modified});
    }
  }
  return candidates;
}

IoResult<void> trim(const Dir& version, std::uint64_t budget, std::string_view spared,
                    KeyLocks& in_use) {
  std::vector<Candidate> candidates = TRY(list_candidates(version));
  std::ranges::stable_sort(candidates, {}, &Candidate::last_use);
  std::uint64_t total = 0;
  for (const Candidate& candidate : candidates) total += candidate.cost;

  for (const Candidate& candidate : candidates) {
    if (total <= budget) break;
    // Must not wait. A builder holds its key's lock while it asks to publish, and publishing is
    // paused here, so waiting for that key could leave both stuck.
    const std::optional<KeyLocks::Hold> hold = in_use.try_lock(candidate.name);
    // What is skipped still counts in `total`, so the store can end above its budget.
    if (!hold || candidate.name == spared) continue;
    TRY(files::remove_child(TRY(version.open_dir(candidate.shard)), candidate.name));
    total -= candidate.cost;
  }
  return {};
}

IoResult<void> tidy_store(const Path& root, std::uint64_t budget, std::string_view spared,
                          KeyLocks& in_use) {
  // A store that does not exist yet has nothing to evict, which is a success.
  const std::optional<Dir> store = TRY(files::open_dir_nofollow(root));
  if (!store) return {};
  TRY(remove_old_versions(*store));
  const std::optional<Dir> version = TRY(if_found(store->open_dir(current_version)));
  if (!version) return {};
  return trim(*version, budget, spared, in_use);
}

}  // namespace

TileResult<void> evict(const Path& root, std::uint64_t budget, std::string_view spared,
                       KeyLocks& in_use) {
  const publish_gate::Paused paused;
  return during(CacheStep::evict, tidy_store(root, budget, spared, in_use));
}

}  // namespace vorlen::preview
