#include "preview/cache.h"

#include <fmt/core.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "base/log.h"
#include "files/contained.h"
#include "preview/cache_layout.h"
#include "preview/gates/publish_gate.h"

namespace vorlen::preview {
namespace {

using namespace std::chrono_literals;
using files::Dir;
using files::DirEntry;

constexpr std::string_view stores[] = {previews_folder, tiles_folder};
// What any version of the preview store generates; the first two are from before variants.
constexpr std::string_view generated_folders[] = {"thumb", "full", "jpeg", "raw", "failures"};

bool is_folder(const DirEntry& entry) {
  return entry.kind == files::FileKind::directory;
}

// The folders of a store that hold nothing but generated files.
struct Generated {
  std::vector<Dir> folders;
  bool is_complete = true;  // False when something could not be looked at.

  static Generated in(const Path& data, std::string_view store_name) {
    Generated found;
    const IoResult<std::optional<Dir>> store = files::open_store_root(data, store_name);
    if (!store) found.is_complete = false;
    if (!store || !*store) return found;
    for (Dir& version : found.open_folders(**store, is_version_name)) {
      if (store_name == tiles_folder) {
        found.folders.push_back(std::move(version));
      } else {
        std::ranges::move(found.open_folders(version, is_generated),
                          std::back_inserter(found.folders));
      }
    }
    return found;
  }

  static bool is_generated(std::string_view name) {
    return std::ranges::count(generated_folders, name) > 0;
  }

  std::vector<Dir> open_folders(const Dir& dir, bool (*is_wanted)(std::string_view)) {
    std::vector<Dir> opened;
    const IoResult<std::vector<DirEntry>> entries = dir.list();
    is_complete = is_complete && entries;
    for (const DirEntry& entry : entries.value_or(std::vector<DirEntry>())) {
      if (!is_folder(entry) || !is_wanted(entry.name)) continue;
      IoResult<Dir> folder = dir.open_dir(entry.name);
      is_complete = is_complete && folder;
      if (folder) opened.push_back(std::move(*folder));
    }
    return opened;
  }
};

std::uint64_t store_size(const Path& data, std::string_view store_name) {
  std::uint64_t total = 0;
  for (const Dir& folder : Generated::in(data, store_name).folders) total += files::size_of(folder);
  return total;
}

class BoundedMeasure {
 public:
  explicit BoundedMeasure(const Clock& clock) : clock_(clock), deadline_(clock.now() + 2s) {}

  std::uint64_t total() const { return total_; }

  // Answers false when it had to give up.
  bool walk(const Dir& folder, int depth = 0) {
    const IoResult<std::vector<DirEntry>> entries = folder.list();
    if (!entries || depth > max_depth) return false;
    for (const DirEntry& entry : *entries) {
      if (total_ > enough) break;
      if (++visited_ > max_entries || clock_.now() > deadline_) return false;
      if (!add(folder, entry, depth)) return false;
    }
    return true;
  }

 private:
  static constexpr int max_depth = 32;
  static constexpr std::size_t max_entries = 250'000;
  static constexpr std::uint64_t enough = 9'999'999'999;

  bool add(const Dir& folder, const DirEntry& entry, int depth) {
    if (is_folder(entry)) {
      const IoResult<Dir> child = folder.open_dir(entry.name);
      return child && walk(*child, depth + 1);
    }
    const IoResult<files::Metadata> file = folder.stat(entry.name);
    if (file && file->is_file()) total_ += file->size;
    return file.has_value();
  }

  const Clock& clock_;
  Instant deadline_;
  std::size_t visited_ = 0;
  std::uint64_t total_ = 0;
};

// Where a clear puts what it takes out of a store, to be deleted once the writers may go on.
constexpr std::string_view cleared_folder = ".cleared";

// One clear or sweep of what clears left at a time, so that a sweep never takes a clear's own.
std::mutex& clearing() {
  static std::mutex* const one = new std::mutex;
  return *one;
}

// A folder of `.cleared` that no clear has used: a crash may have left others there.
IoResult<std::pair<Dir, std::string>> fresh_batch(const Dir& store) {
  const Dir cleared = TRY(store.ensure_dir(cleared_folder));
  static std::atomic<std::uint64_t> batches = 0;
  for (int tries = 0;; ++tries) {
    std::string name = fmt::format("{}-{}", ::getpid(), ++batches);
    const IoResult<void> made = cleared.make_dir(name);
    if (made) return std::pair(TRY(cleared.open_dir(name)), std::move(name));
    if (made.error().kind != IoErrorKind::already_exists || tries > 100) return fail(made.error());
  }
}

IoResult<void> move_if_there(const Dir& from, std::string_view name, const Dir& to,
                             std::string_view new_name) {
  const IoResult<void> moved = from.rename(name, to, new_name);
  if (!moved && moved.error().kind == IoErrorKind::not_found) return {};
  return moved;
}

// Each version's generated folders; the upgrade backlog and the records beside them stay.
IoResult<void> move_preview_version(const Dir& store, const DirEntry& entry, const Dir& batch) {
  if (!is_folder(entry)) return files::remove_child(store, entry.name);
  const Dir version = TRY(store.open_dir(entry.name));
  for (const std::string_view name : generated_folders) {
    TRY(move_if_there(version, name, batch, fmt::format("{}-{}", entry.name, name)));
  }
  return {};
}

// A pyramid is taken along whole, so that none is left with holes.
IoResult<void> move_tile_version(const Dir& store, const DirEntry& entry, const Dir& batch) {
  if (!is_folder(entry)) return files::remove_child(store, entry.name);
  return move_if_there(store, entry.name, batch, entry.name);
}

// What a clear took out of one store, to be measured and deleted after the pause.
struct MovedAside {
  Dir store;
  std::string batch;
};

Result<std::optional<MovedAside>, std::string> move_aside(const Path& data, std::string_view name) {
  IoResult<std::optional<Dir>> store = files::open_store_root(data, name);
  if (!store) {
    log_line("{} store not opened: {}", name, store.error().message);
    return fail(
        fmt::format("the {} folder or the app data folder is a link or cannot be opened", name));
  }
  if (!*store) return std::nullopt;
  const auto not_cleared = [&](const IoError& error) {
    log_line("{} store not cleared: {}", name, error.message);
    return fmt::format("the {} could not be fully cleared", name);
  };
  IoResult<std::pair<Dir, std::string>> batch = fresh_batch(**store);
  if (!batch) return fail(not_cleared(batch.error()));
  const auto move = name == tiles_folder ? move_tile_version : move_preview_version;
  const IoResult<std::vector<DirEntry>> entries = (*store)->list();
  if (!entries) return fail(not_cleared(entries.error()));
  for (const DirEntry& entry : *entries) {
    if (!is_version_name(entry.name)) continue;
    if (const IoResult<void> moved = move(**store, entry, batch->first); !moved) {
      return fail(not_cleared(moved.error()));
    }
  }
  return MovedAside{std::move(**store), std::move(batch->second)};
}

// Answers the bytes freed.
Result<std::uint64_t, std::string> delete_moved(const MovedAside& moved, std::string_view name) {
  const IoResult<Dir> cleared = moved.store.open_dir(cleared_folder);
  if (!cleared) return fail(fmt::format("the {} could not be fully cleared", name));
  const IoResult<Dir> batch = cleared->open_dir(moved.batch);
  const std::uint64_t size = batch ? files::size_of(*batch) : 0;
  if (!files::remove_child(*cleared, moved.batch)) {
    return fail(fmt::format("the {} could not be fully cleared", name));
  }
  return size;
}

}  // namespace

std::uint64_t cache_size(const Path& data) {
  return store_size(data, previews_folder) + store_size(data, tiles_folder);
}

std::optional<std::uint64_t> health_cache_size(const Path& data, const Clock& clock) {
  BoundedMeasure measure(clock);
  for (const std::string_view store : stores) {
    const Generated generated = Generated::in(data, store);
    if (!generated.is_complete) return std::nullopt;
    for (const Dir& folder : generated.folders) {
      if (!measure.walk(folder)) return std::nullopt;
    }
  }
  return measure.total();
}

// The generated folders are only moved aside while the writers wait, and measured and deleted
// once they may go on: a writer waits for a few renames, never for the whole deletion, which may
// outlast the limits of the drive calls that it writes in.
Result<std::uint64_t, std::string> clear_stores(const Path& data) {
  const std::scoped_lock one_at_a_time(clearing());
  std::vector<std::pair<std::string_view, MovedAside>> moved;
  std::vector<std::string> failures;
  std::vector<std::string> successes;
  {
    const publish_gate::Paused paused;
    for (const std::string_view store : stores) {
      Result<std::optional<MovedAside>, std::string> aside = move_aside(data, store);
      if (!aside) {
        failures.push_back(std::move(aside).error());
      } else if (*aside) {
        moved.emplace_back(store, std::move(**aside));
      } else {
        successes.push_back(fmt::format("the {} was cleared", store));
      }
    }
  }
  std::uint64_t freed = 0;
  for (const auto& [store, aside] : moved) {
    if (const auto deleted = delete_moved(aside, store)) {
      freed += *deleted;
      successes.push_back(fmt::format("the {} was cleared", store));
    } else {
      failures.push_back(deleted.error());
    }
  }
  if (failures.empty()) return freed;
  std::ranges::move(successes, std::back_inserter(failures));
  return fail(text::join(failures, "; "));
}

void sweep_cleared(const Path& data) {
  const std::scoped_lock one_at_a_time(clearing());
  for (const std::string_view name : stores) {
    const IoResult<std::optional<Dir>> store = files::open_store_root(data, name);
    if (!store || !*store) continue;
    if (const IoResult<void> swept = files::remove_child(**store, cleared_folder); !swept) {
      log_line("what a clear of the {} left was not deleted: {}", name, swept.error().message);
    }
  }
}

}  // namespace vorlen::preview
