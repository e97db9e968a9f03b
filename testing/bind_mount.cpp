/*
 * Bind mounts one folder at another, after moving the process into a mount namespace of its own,
 * and unmounts it on destruction.
 */
#include "testing/bind_mount.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace vorlen::testing {
namespace {

// Once a process has a namespace of its own, it keeps it.
bool enter_own_namespace(std::string& why_not) {
  // Runs once, so a refusal is remembered too and each later call reports the same text; an empty
  // text means success.
  static const std::string refusal = [] {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    // Without this, a mount that is shared with the outer namespace would pass the bind mount on
    // to it.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("private mounts: ") + std::strerror(errno);
    }
    return std::string();
  }();
  why_not = refusal;
  return refusal.empty();
}

}  // namespace

std::optional<BindMount> BindMount::make(const Path& from, const Path& at, std::string& why_not) {
  if (!enter_own_namespace(why_not)) return std::nullopt;
  if (mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    why_not = std::string("bind mount: ") + std::strerror(errno);
    return std::nullopt;
  }
  return BindMount(at);
}

BindMount::~BindMount() {
  // An object that was moved from has an empty path and must not unmount.
  if (!at_.empty()) umount2(at_.c_str(), MNT_DETACH);
}

}  // namespace vorlen::testing
