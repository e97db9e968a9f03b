#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorlen::testing {

// A real exFAT volume in an image file on a loop device, mounted through FUSE as a card may be.
// It takes root and the formatting and mounting tools.
class ExfatCard {
 public:
  using Path = std::filesystem::path;

  // Its image goes in `folder`, and it is mounted at `folder / "card"` with `files` in its top
  // folder, each with its modified time, as a camera in this time zone writes it. Nothing, with
  // `why_not` set, where that cannot be done.
  static std::optional<ExfatCard> make(const Path& folder, const std::vector<Path>& files,
                                       std::string& why_not);

  ExfatCard(ExfatCard&& other) noexcept
      : root_(std::exchange(other.root_, {})), device_(std::exchange(other.device_, {})) {}
  ExfatCard& operator=(ExfatCard&&) = delete;
  ~ExfatCard();

  const Path& root() const { return root_; }

 private:
  ExfatCard(Path root, std::string device) : root_(std::move(root)), device_(std::move(device)) {}
  bool mount() const;
  bool put(const std::vector<Path>& files) const;

  Path root_;
  std::string device_;
};

}  // namespace vorlen::testing
