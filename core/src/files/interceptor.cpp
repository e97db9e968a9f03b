#include "files/interceptor.h"

#include <atomic>

#include "base/scope_exit.h"

namespace vorlen::files {
namespace {

std::atomic<const Interceptor*> current = nullptr;
thread_local bool observing = false;

}  // namespace

Path DiskCall::path() const {
  if (fd < 0) return name;
  std::error_code ignored;
  const Path opened = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ignored);
  return name.empty() ? opened : opened / name;
}

Interceptor::Interceptor(Observer observe)
    : observe_(std::move(observe)), previous_(current.exchange(this)) {}

Interceptor::~Interceptor() {
  current = previous_;
}

IoResult<void> Interceptor::admit(const DiskCall& call) {
  const Interceptor* interceptor = current;
  if (interceptor == nullptr || observing) return {};
  observing = true;
  const ScopeExit done([] { observing = false; });
  return interceptor->observe_(call);
}

}  // namespace vorlen::files
