#include "native/platform/linux/glib_support.h"

namespace vorlen::platform::glib {

IoError take_error(GError* error) {
  const Owned<GError> owned(error);
  return {IoErrorKind::other, error != nullptr ? error->message : "unknown error"};
}

void post(Task task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](void* data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](void* data) { delete static_cast<Task*>(data); });
}

}  // namespace vorlen::platform::glib
