/*
 * Answers and records where paths led, from one process-wide map that holds the pairs of each
 * file. A public call locks that map, has the file loaded if this is its first use, and then works
 * on the pairs in memory; only `remember` goes on to write, and it replaces the whole file. The
 * lock is held through loading and writing, so calls about different files wait for each other
 * too.
 */
#include "files/remembered_paths.h"

#include <fmt/core.h>

#include <algorithm>
#include <map>

#include "base/guarded.h"
#include "base/json/codec.h"
#include "base/log.h"
#include "base/unicode.h"
#include "files/replace_file.h"

namespace vorlen::files {
namespace {

using Pair = std::vector<std::string>;

struct Memory {
  std::map<Path, Path> pairs;
  // A file that is there but could not be read still holds what it held: it serves nobody this
  // run, and is not written over. A damaged one is replaced.
  bool writable = true;
  std::optional<std::string> unreadable;

  auto find(const Path& path) const { return pairs.find(path); }
  auto end() const { return pairs.end(); }
};

Memory load(const Path& file) {
  Memory memory;
  const IoResult<std::string> contents = read_text(file);
  if (!contents && contents.error().kind != IoErrorKind::not_found) {
    log_line("the remembered paths in {} could not be read, and are left as they are: {}",
             file.native(), contents.error().message);
    memory.writable = false;
    memory.unreadable = fmt::format(
        "Vorlen could not read the places it remembers for your drives, in {}. It leaves that file "
        "as it is and keeps what it learns only until you quit. Check that the file can be read, "
        "then open Vorlen again.",
        file.native());
  }
  // Missing, unreadable and unparsable files all come to an empty list here; only `writable` tells
  // the unreadable one apart.
  const auto pairs =
      json::read<std::vector<Pair>>(contents.value_or("")).value_or(std::vector<Pair>());
  for (const Pair& pair : pairs) {
    // An entry of any other length is skipped, and a later pair for the same path overrides an
    // earlier one.
    if (pair.size() == 2) memory.pairs.insert_or_assign(pair.front(), pair.back());
  }
  return memory;
}

// Each file's pairs, from its first use in the run.
Memory& memory_of(std::map<Path, Memory>& memories, const Path& file) {
  const auto known = memories.find(file);
  if (known != memories.end()) return known->second;
  return memories.emplace(file, load(file)).first->second;
}

Guarded<std::map<Path, Memory>>& all_memories() {
  static Guarded<std::map<Path, Memory>> memories;
  return memories;
}

// The file is written whole, so a single path that is not valid Unicode holds back the writing of
// all the pairs.
bool can_write(const Memory& memory) {
  return memory.writable && std::ranges::all_of(memory.pairs, [](const auto& pair) {
           return unicode::is_valid(pair.first.native()) && unicode::is_valid(pair.second.native());
         });
}

}  // namespace

std::optional<Path> RememberedPaths::find(const Path& path) const {
  if (!file_) return std::nullopt;
  const auto memories = all_memories().lock();
  const Memory& memory = memory_of(*memories, *file_);
  const auto known = memory.find(path);
  return known == memory.end() ? std::nullopt : std::optional(known->second);
}

std::optional<std::string> RememberedPaths::unreadable() const {
  if (!file_) return std::nullopt;
  const auto memories = all_memories().lock();
  return memory_of(*memories, *file_).unreadable;
}

void RememberedPaths::remember(const Path& path, const Path& resolved) const {
  if (!file_) return;
  const auto memories = all_memories().lock();
  Memory& memory = memory_of(*memories, *file_);
  const auto known = memory.find(path);
  // A pair that is already known costs no write, even if the earlier write failed; it then waits
  // for the next news to be written along with it.
  if (known != memory.end() && known->second == resolved) return;
  memory.pairs.insert_or_assign(path, resolved);
  if (!can_write(memory)) return;
  std::vector<Pair> pairs;
  pairs.reserve(memory.pairs.size());
  // The map is ordered by path, so the pairs are written sorted and not in the order they were
  // learned.
  for (const auto& [from, to] : memory.pairs) pairs.push_back({from.native(), to.native()});
  (void)replace_file(*file_, json::write(pairs));  // Memory serves the run all the same.
}

}  // namespace vorlen::files
