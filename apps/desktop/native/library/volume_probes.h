#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>

#include "base/guarded.h"

namespace vorlen::library {

// A claim on one look at a volume. It ends with its last copy.
using VolumeProbe = std::shared_ptr<void>;

// Keeps a drive that does not answer from collecting one more waiting thread with every refresh.
class VolumeProbes {
 public:
  // Null while the same look is still under way; the caller then does without.
  VolumeProbe claim_root(std::int64_t root_id) const { return claim(root_id); }
  VolumeProbe claim_all_roots() const { return claim(std::nullopt); }

 private:
  using Key = std::optional<std::int64_t>;

  VolumeProbe claim(Key key) const {
    if (!in_flight_->lock()->insert(key).second) return nullptr;
    return {in_flight_.get(), [keys = in_flight_, key](void*) { keys->lock()->erase(key); }};
  }

  std::shared_ptr<Guarded<std::set<Key>>> in_flight_ = std::make_shared<Guarded<std::set<Key>>>();
};

}  // namespace vorlen::library
