#include "preview/cache.h"

#include <functional>

#include "base/log.h"
#include "files/contained.h"
#include "preview/cache_layout.h"
#include "preview/gates/publish_gate.h"
#include "preview/tiles/descriptor.h"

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

// Visits those that can be listed and opened.
void for_each_subfolder(const Dir& dir, const std::function<void(const Dir&)>& visit) {
  for (const DirEntry& entry : dir.list().value_or(std::vector<DirEntry>())) {
    if (const IoResult<Dir> folder = dir.open_dir(entry.name)) visit(*folder);
  }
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

IoResult<void> clear_preview_version(const Dir& store, const DirEntry& entry) {
  if (!is_folder(entry)) return files::remove_child(store, entry.name);
  const Dir version = TRY(store.open_dir(entry.name));
  for (const std::string_view name : generated_folders) TRY(files::remove_child(version, name));
  return {};
}

// The descriptions go first, so that a removal that stops half-way leaves no pyramid with holes.
IoResult<void> clear_tile_version(const Dir& store, const DirEntry& entry) {
  if (const IoResult<Dir> version = store.open_dir(entry.name)) {
    for_each_subfolder(*version, [](const Dir& shard) {
      for_each_subfolder(shard, [](const Dir& pyramid) { (void)pyramid.remove_file(meta_file); });
    });
  }
  return files::remove_child(store, entry.name);
}

IoResult<void> clear_versions(const Dir& store, std::string_view store_name) {
  const auto clear = store_name == tiles_folder ? clear_tile_version : clear_preview_version;
  for (const DirEntry& entry : TRY(store.list())) {
    if (is_version_name(entry.name)) TRY(clear(store, entry));
  }
  return {};
}

Result<std::uint64_t, std::string> clear_store(const Path& data, std::string_view name) {
  const IoResult<std::optional<Dir>> store = files::open_store_root(data, name);
  if (!store) {
    log_line("{} store not opened: {}", name, store.error().message);
    return fail(
        fmt::format("the {} folder or the app data folder is a link or cannot be opened", name));
  }
  if (!*store) return 0;
  const std::uint64_t size = store_size(data, name);
  if (!clear_versions(**store, name)) {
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

Result<std::uint64_t, std::string> clear_stores(const Path& data) {
  const publish_gate::Paused paused;
  std::uint64_t freed = 0;
  std::vector<std::string> failures;
  std::vector<std::string> successes;
  for (const std::string_view store : stores) {
    if (const auto cleared = clear_store(data, store)) {
      freed += *cleared;
      successes.push_back(fmt::format("the {} was cleared", store));
    } else {
      failures.push_back(cleared.error());
    }
  }
  if (failures.empty()) return freed;
  std::ranges::move(successes, std::back_inserter(failures));
  return fail(text::join(failures, "; "));
}

}  // namespace vorlen::preview
