/*
 * Makes mounts that end with their object, after moving the process into a private mount
 * namespace. Both ways to mount enter the namespace first, and stop there if it is refused.
 */
#include "testing/own_mount.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace vorlen::testing {
namespace {

// Once a process has a namespace of its own, it keeps it.
bool enter_own_namespace(std::string& why_not) {
  // Initialised once, even if threads race for it; a refusal is kept and given again to later
  // callers.
  static const std::string refusal = [] {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    // A new namespace can still pass mount events to and from the old one where mounts are shared,
    // so everything from / down is made private.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("private mounts: ") + std::strerror(errno);
    }
    return std::string();
  }();
  why_not = refusal;
  return refusal.empty();
}

}  // namespace

bool enter_own_mount_namespace(std::string& why_not) {
  return enter_own_namespace(why_not);
}

std::optional<OwnMount> OwnMount::bind(const Path& from, const Path& at, std::string& why_not) {
  if (!enter_own_namespace(why_not)) return std::nullopt;
  if (mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    why_not = std::string("bind mount: ") + std::strerror(errno);
    return std::nullopt;
  }
  return OwnMount(at);
}

std::optional<OwnMount> OwnMount::device(const Path& device, const std::string& type,
                                         const Path& at, std::string& why_not) {
  if (!enter_own_namespace(why_not)) return std::nullopt;
  if (mount(device.c_str(), at.c_str(), type.c_str(), 0, nullptr) != 0) {
    why_not = "mount " + type + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return OwnMount(at);
}

OwnMount::~OwnMount() {
  // The path is empty after a move, when the new owner does the unmounting.
  if (!at_.empty()) umount2(at_.c_str(), MNT_DETACH);
}

}  // namespace vorlen::testing
