/*
 * Keeps one interceptor for the whole process, which `admit` and `reports_entry_kinds` ask on
 * whatever thread they are called. A flag of each thread lets the observer's own calls through
 * unasked, which would otherwise recurse.
 */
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
  // If the link cannot be read, `opened` is empty and the name alone is answered.
  const Path opened = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ignored);
  return name.empty() ? opened : opened / name;
}

// Interceptors nest: each puts back the one before it, so they must end in the reverse order of
// their making.
Interceptor::Interceptor(Observer observe, EntryKinds entry_kinds)
    : observe_(std::move(observe)),
      entry_kinds_(std::move(entry_kinds)),
      previous_(current.exchange(this)) {}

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

bool Interceptor::reports_entry_kinds(const DiskCall& call) {
  const Interceptor* interceptor = current;
  if (interceptor == nullptr || observing || !interceptor->entry_kinds_) return true;
  observing = true;
  const ScopeExit done([] { observing = false; });
  return interceptor->entry_kinds_(call);
}

}  // namespace vorlen::files
