/*
 * Keeps finished JPEGs in one list ordered by use, behind one lock: a hit moves its entry to the
 * back, and eviction takes from the front. A put carries the generation its work began under, and
 * is dropped if a forget has run since.
 */
#include "native/browse/previews/preview_cache.h"

#include <algorithm>

namespace vorlen::image_protocol {

std::optional<Bytes> PreviewCache::get(const PreviewRequest& request) {
  const auto state = state_.lock();
  const auto found = std::ranges::find(state->entries, request, &Entry::request);
  if (found == state->entries.end()) return std::nullopt;
  state->entries.splice(state->entries.end(), state->entries, found);
  return found->jpeg;
}

void PreviewCache::put(std::uint64_t generation, const PreviewRequest& request, ByteView jpeg) {
  const auto state = state_.lock();
  if (generation != state->generation) return;
  // The older entry goes even when the new bytes are then too large to keep.
  state->entries.remove_if([&](const Entry& entry) { return entry.request == request; });
  if (jpeg.size() > max_bytes) return;

  state->entries.push_back({request, jpeg.to_bytes()});
  // An entry that passed the size check fits alone, so this stops before it drops the new one.
  while (state->entries.size() > max_entries || state->bytes() > max_bytes) {
    state->entries.pop_front();
  }
}

void PreviewCache::forget(std::span<const std::int64_t> image_ids) {
  const auto state = state_.lock();
  state->entries.remove_if([&](const Entry& entry) {
    return std::ranges::find(image_ids, entry.request.image_id) != image_ids.end();
  });
  // Moves on even when nothing matched, as a preview of the photo may still be in the making.
  ++state->generation;
}

std::size_t PreviewCache::State::bytes() const {
  std::size_t total = 0;
  for (const Entry& entry : entries) total += entry.jpeg.size();
  return total;
}

}  // namespace vorlen::image_protocol
