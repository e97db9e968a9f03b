/*
 * Keeps one flag in a monitor that copies share, so that a change made through one copy is seen
 * through the others.
 */
#include "preview/scheduler/culling_activity.h"

#include "preview/gates/monitor.h"

namespace vorlen::preview {

struct CullingActivity::Shared : Monitor<bool> {};

CullingActivity::CullingActivity() : shared_(std::make_shared<Shared>()) {}

void CullingActivity::set_active(bool active) const {
  shared_->update([&](bool& flag) { flag = active; });
}

bool CullingActivity::is_active() const {
  return shared_->state.copy();
}

bool CullingActivity::wait_until_idle(const CancellationToken& cancel) const {
  auto active = shared_->state.lock();
  // A true answer holds only for that moment: the lock goes on return, and the flag may be set
  // again.
  return shared_->wait(active, [&] { return !*active; }, [&] { return cancel.is_cancelled(); });
}

}  // namespace vorlen::preview
