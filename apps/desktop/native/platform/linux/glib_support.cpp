#include "native/platform/linux/glib_support.h"

#ifdef __SANITIZE_THREAD__
#include <sanitizer/tsan_interface.h>
#endif

namespace vorlen::platform::glib {
namespace {

// GLib hands a posted task to the thread that draws under a mutex of its own, a bare futex that the
// thread sanitizer does not see. Told of the hand-over, it checks what the task itself touches.
void hand_over(Task* task) {
#ifdef __SANITIZE_THREAD__
  __tsan_release(task);
#else
  (void)task;
#endif
}

Task& take_over(void* task) {
#ifdef __SANITIZE_THREAD__
  __tsan_acquire(task);
#endif
  return *static_cast<Task*>(task);
}

}  // namespace

IoError take_error(GError* error) {
  const Owned<GError> owned(error);
  return {IoErrorKind::other, error != nullptr ? error->message : "unknown error"};
}

void post(Task task) {
  auto* posted = new Task(std::move(task));
  hand_over(posted);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](void* data) -> gboolean {
        take_over(data)();
        return G_SOURCE_REMOVE;
      },
      posted, [](void* data) { delete &take_over(data); });
}

}  // namespace vorlen::platform::glib
