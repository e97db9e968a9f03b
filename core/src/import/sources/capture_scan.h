#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/file_clock.h"
#include "import/sources/scan.h"

namespace vorlen::import {

// How many photos are read together, and by how many threads.
constexpr std::size_t batch_size = 256;
constexpr std::size_t max_readers = 8;

struct DatedFile {
  std::string path;
  std::int64_t time = 0;
};

// When the photos under one folder were taken.
struct CaptureScan {
  std::vector<DatedFile> times;  // In order of path.
  std::uint64_t undated = 0;     // Could not be read, and are not in `times`.
  std::uint64_t file_time = 0;   // Are in `times` with the time of their last change.
  bool cancelled = false;

  std::uint64_t with_capture_time() const { return times.size() - file_time; }
  std::optional<std::int64_t> time_of(std::string_view path) const;
};

// The time of a file's last change, to stand in for a capture time, by the clock of the file system
// that holds it. Nothing before 1970.
std::optional<std::int64_t> file_wall_clock(const files::Metadata& file,
                                            const files::FileClock& clock);

// The clocks by which the file times under `folder` stand in for capture times. A card's are
// judged folder by folder, from the folder's first photos that say when they were taken
// (`FileClock::judged`): a card that was never formatted may hold an old trip shot with the
// camera's clock on another zone beside today's folder. So that every reader of a card dates its
// files alike, each judges a folder from the same photos; it looks at a few dozen of them.
class SourceClock {
 public:
  SourceClock(const files::Dir& folder, WalkMode mode);

  // For the photos of `listing`, one listing of a walk in the same mode.
  files::FileClock of(const DirListing& listing, const CancellationToken& cancel) const;

 private:
  const files::Dir& folder_;
  WalkMode mode_;
  files::FileClock usual_;
};

// `progress` is told after each batch how many photos have been read so far.
CaptureScan read_capture_times(const files::Dir& folder, WalkMode mode,
                               const CancellationToken& cancel,
                               const std::function<void(std::uint64_t)>& progress = {});

}  // namespace vorlen::import
