#pragma once

#include <memory>

#include "base/cancellation.h"

namespace vorlen::preview {

// Whether the user is culling right now, which background work gives way to. Copies share it.
class CullingActivity {
 public:
  CullingActivity();
  CullingActivity(const CullingActivity&) = default;
  CullingActivity& operator=(const CullingActivity&) = default;

  void set_active(bool active) const;
  bool is_active() const;
  // Answers false when `cancel` comes first.
  bool wait_until_idle(const CancellationToken& cancel) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace vorlen::preview
