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

  // How the times of its files were written: with their offset from UTC, as this computer's
  // driver and many cameras write them; or as a camera that leaves the offset unmarked writes its
  // clock, which is each file's modified time read in UTC.
  enum class Times { marked, camera_clock };

  // Its image goes in `folder`, and it is mounted at `folder / "card"` with `files` in its top
  // folder, each with its modified time, as a camera in this time zone writes it. Nothing, with
  // `why_not` set, where that cannot be done.
  static std::optional<ExfatCard> make(const Path& folder, const std::vector<Path>& files,
                                       std::string& why_not, Times times = Times::marked);

  ExfatCard(ExfatCard&& other) noexcept
      : image_(std::move(other.image_)),
        root_(std::exchange(other.root_, {})),
        device_(std::exchange(other.device_, {})) {}
  ExfatCard& operator=(ExfatCard&&) = delete;
  ~ExfatCard();

  const Path& root() const { return root_; }
  // Unmounts it and mounts it again, as when it is pulled and put back; nothing on it may be open.
  bool remount() const;
  // The same in two steps, for what is to happen while it is out.
  bool pull() const;
  bool put_back() const;

 private:
  ExfatCard(Path image, Path root, std::string device)
      : image_(std::move(image)), root_(std::move(root)), device_(std::move(device)) {}
  bool mount(std::string_view zone = "") const;
  bool put(const std::vector<Path>& files, Times times) const;
  bool flush_device() const;
  bool unmark_offsets() const;

  Path image_;
  Path root_;
  std::string device_;
};

}  // namespace vorlen::testing
