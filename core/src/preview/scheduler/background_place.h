#pragma once

#include <optional>

#include "base/cancellation.h"
#include "files/drive.h"

namespace vorlen::preview {

// One of the few places on a drive that preview work in the background may take, so that the rest
// of the drive's places stay free for the previews that are shown. It is given back when this
// goes, which the work that reads the drive does once its read ends, whoever still waits for it.
class BackgroundPlace {
 public:
  static constexpr std::size_t per_drive = files::Drive::places / 2;

  // Waits for a place on `drive`; nothing once `cancel` is raised or the drive does not answer.
  static std::optional<BackgroundPlace> take(const files::DriveRef& drive,
                                             const CancellationToken& cancel);

  BackgroundPlace(BackgroundPlace&& other) noexcept : drive_(std::move(other.drive_)) {}
  BackgroundPlace& operator=(BackgroundPlace&&) = delete;
  BackgroundPlace(const BackgroundPlace&) = delete;
  BackgroundPlace& operator=(const BackgroundPlace&) = delete;
  ~BackgroundPlace();

 private:
  explicit BackgroundPlace(files::DriveRef drive) : drive_(std::move(drive)) {}

  files::DriveRef drive_;
};

}  // namespace vorlen::preview
