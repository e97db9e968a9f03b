#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace vorlen::testing {

using Path = std::filesystem::path;

// Shows the folder `from` a second time at the folder `at`, in a mount namespace of this process
// alone, so that nothing outside the test sees it and nothing is left behind if the test dies.
class BindMount {
 public:
  // Nothing, with `why_not` set, where the process may not mount.
  static std::optional<BindMount> make(const Path& from, const Path& at, std::string& why_not);

  BindMount(BindMount&& other) noexcept : at_(std::exchange(other.at_, {})) {}
  BindMount& operator=(BindMount&&) = delete;
  ~BindMount();

 private:
  explicit BindMount(Path at) : at_(std::move(at)) {}

  Path at_;
};

}  // namespace vorlen::testing
