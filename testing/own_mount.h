#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace vorlen::testing {

using Path = std::filesystem::path;

// A mount in a mount namespace of this process alone, so that nothing outside the test sees it
// and nothing is left behind if the test dies. Each answers nothing, with `why_not` set, where the
// process may not mount.
// Puts this process in a mount namespace of its own, once; answers false, with `why_not` set, where
// it may not.
bool enter_own_mount_namespace(std::string& why_not);

class OwnMount {
 public:
  // Shows the folder `from` a second time at the folder `at`.
  static std::optional<OwnMount> bind(const Path& from, const Path& at, std::string& why_not);
  // Mounts the file system of type `type` on `device` at the folder `at`.
  static std::optional<OwnMount> device(const Path& device, const std::string& type, const Path& at,
                                        std::string& why_not);

  OwnMount(OwnMount&& other) noexcept : at_(std::exchange(other.at_, {})) {}
  OwnMount& operator=(OwnMount&&) = delete;
  ~OwnMount();

 private:
  explicit OwnMount(Path at) : at_(std::move(at)) {}

  Path at_;
};

}  // namespace vorlen::testing
