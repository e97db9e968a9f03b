#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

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

  // Tells of the look at the root that is under way that its caller gave up waiting for it.
  void mark_unanswered(std::int64_t root_id) const {
    const auto looks = in_flight_->lock();
    if (const auto look = looks->find(root_id); look != looks->end()) look->second = true;
  }
  // Whether a look at the root is under way that its caller gave up waiting for: its drive is
  // there, but does not answer.
  bool is_unanswered(std::int64_t root_id) const {
    const auto looks = in_flight_->lock();
    const auto look = looks->find(root_id);
    return look != looks->end() && look->second;
  }

 private:
  using Key = std::optional<std::int64_t>;
  using Looks = std::map<Key, bool>;  // Whether its caller gave up waiting for it.

  VolumeProbe claim(Key key) const {
    if (!in_flight_->lock()->emplace(key, false).second) return nullptr;
    return {in_flight_.get(), [looks = in_flight_, key](void*) { looks->lock()->erase(key); }};
  }

  std::shared_ptr<Guarded<Looks>> in_flight_ = std::make_shared<Guarded<Looks>>();
};

}  // namespace vorlen::library
