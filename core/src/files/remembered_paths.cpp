#include "files/remembered_paths.h"

#include <algorithm>
#include <mutex>

#include "base/json/codec.h"
#include "base/unicode.h"
#include "files/replace_file.h"

namespace vorlen::files {
namespace {

using Pair = std::vector<std::string>;

std::mutex rewriting;

std::vector<Pair> load(const Path& file) {
  auto pairs =
      json::read<std::vector<Pair>>(read_text(file).value_or("")).value_or(std::vector<Pair>());
  std::erase_if(pairs, [](const Pair& pair) { return pair.size() != 2; });
  return pairs;
}

}  // namespace

std::optional<Path> RememberedPaths::find(const Path& path) const {
  if (!file_) return std::nullopt;
  for (const Pair& pair : load(*file_)) {
    if (pair.front() == path.native()) return pair.back();
  }
  return std::nullopt;
}

void RememberedPaths::remember(const Path& path, const Path& resolved) const {
  const Pair entry = {path, resolved};
  if (!file_ || !std::ranges::all_of(entry, unicode::is_valid)) return;
  const std::scoped_lock lock(rewriting);
  std::vector<Pair> pairs = load(*file_);
  if (std::ranges::count(pairs, entry) > 0) return;
  std::erase_if(pairs, [&](const Pair& pair) { return pair.front() == entry.front(); });
  pairs.push_back(entry);
  (void)replace_file(*file_, json::write(pairs));
}

}  // namespace vorlen::files
