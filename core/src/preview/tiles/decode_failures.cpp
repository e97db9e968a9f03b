/*
 * Keeps at most 128 failures, one for each key, with a hash of the source; a recall that matches
 * moves its entry to the back, so the one out of use longest goes first.
 */
#include "preview/tiles/decode_failures.h"

#include <algorithm>

namespace vorlen::preview {
namespace {

constexpr std::size_t capacity = 128;

}  // namespace

Hash256 DecodeFailures::source_identity(ByteView source) {
  Blake3 hash;
  hash.update(source);
  return hash.finish();
}

TileResult<void> DecodeFailures::recall(std::string_view key, const Hash256& identity) {
  auto entries = entries_.lock();
  const auto found = std::ranges::find(*entries, key, &Entry::key);
  if (found == entries->end()) return {};
  // Taken out before the erase, which makes found invalid.
  const Entry entry = std::move(*found);
  entries->erase(found);
  if (entry.identity != identity) return {};
  entries->push_back(entry);
  return fail(entry.kind);
}

void DecodeFailures::record(std::string_view key, const Hash256& identity,
                            const TileResult<void>& outcome) {
  auto entries = entries_.lock();
  // Runs before the outcome is looked at, so a success also clears the key.
  std::erase_if(*entries, [&](const Entry& entry) { return entry.key == key; });
  if (outcome) return;
  const TileError::Kind kind = outcome.error().kind;
  if (kind != TileError::Kind::decode_failed && kind != TileError::Kind::unsupported_raw) return;
  if (entries->size() == capacity) entries->pop_front();
  entries->push_back({std::string(key), identity, kind});
}

}  // namespace vorlen::preview
