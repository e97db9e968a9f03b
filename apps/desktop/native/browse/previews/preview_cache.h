#pragma once

#include <list>
#include <span>

#include "base/guarded.h"
#include "native/browse/previews/preview_request.h"

namespace vorlen::image_protocol {

// The previews that were served last. Any thread may use it.
class PreviewCache {
 public:
  static constexpr std::size_t max_entries = 256;
  static constexpr std::size_t max_bytes = 32 << 20;

  explicit PreviewCache(std::uint64_t generation) : state_({.generation = generation}) {}

  // Moves on whenever photos are forgotten.
  std::uint64_t generation() const { return state_.lock()->generation; }

  std::optional<Bytes> get(const PreviewRequest& request);
  // `generation` is that of when the work began; what was made before a removal is not kept.
  void put(std::uint64_t generation, const PreviewRequest& request, ByteView jpeg);
  void forget(std::span<const std::int64_t> image_ids);

 private:
  struct Entry {
    PreviewRequest request;
    Bytes jpeg;
  };

  struct State {
    std::uint64_t generation = 0;
    std::list<Entry> entries;  // The least recently used first.

    std::size_t bytes() const;
  };

  Guarded<State> state_;
};

}  // namespace vorlen::image_protocol
