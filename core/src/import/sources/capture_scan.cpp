/*
 * Looks for a time for each photo under a folder, in its metadata or else in its modification
 * time. read_capture_times walks the folder, SourceClock settles one clock per listed folder, and
 * BatchReader reads the files in parallel batches and gathers the results. The finished scan is
 * sorted by path, because CaptureScan::time_of searches it by halving.
 */
#include "import/sources/capture_scan.h"

#include <algorithm>

#include "base/civil_time.h"
#include "base/parallel.h"
#include "import/exif/metadata.h"
#include "import/relative_path.h"

namespace vorlen::import {
namespace {

constexpr std::size_t clock_witnesses = 32;
constexpr std::size_t clock_looks = 64;  // Photos at most, dated or not.

// A photo serves as a witness only if it has both a capture time and a modification time; a
// failure to read it just leaves it out.
std::optional<files::ClockWitness> witness_of(const files::Dir& folder, std::string_view path) {
  const IoResult<files::File> file = folder.open_file(path);
  if (!file) return std::nullopt;
  const IoResult<FileMeta> meta = read_metadata(*file);
  const IoResult<files::Metadata> status = file->metadata();
  if (!meta || !meta->capture_time || !status) return std::nullopt;
  return files::ClockWitness{*meta->capture_time, status->modified.seconds};
}

// `tried` stays false for a file skipped after cancellation, which tells it apart from one that
// was read without yielding a time.
struct Times {
  bool tried = false;
  std::optional<std::int64_t> captured;
  std::optional<std::int64_t> modified;
};

// The two ways to lack a capture time differ: metadata without one falls back to the modification
// time, while an error in any step gives up on both, and the caller records the file as undated.
IoResult<Times> read_times(const files::Dir& folder, const files::FileClock& clock,
                           std::string_view path) {
  const files::File file = TRY(folder.open_file(path));
  return Times{true, TRY(read_metadata(file)).capture_time,
               file_wall_clock(TRY(file.metadata()), clock)};
}

// Keeps references to the folder, token and callback, so they must outlive the reader.
class BatchReader {
 public:
  BatchReader(const files::Dir& folder, const CancellationToken& cancel,
              const std::function<void(std::uint64_t)>& progress)
      : folder_(folder), cancel_(cancel), progress_(progress) {}

  void add(std::string path, const files::FileClock& clock) {
    pending_.push_back({std::move(path), clock});
    if (pending_.size() == batch_size) read_pending();
  }

  CaptureScan finish() && {
    if (!pending_.empty()) read_pending();
    std::ranges::sort(scan_.times, {}, &DatedFile::path);
    scan_.cancelled = cancel_.is_cancelled();
    return std::move(scan_);
  }

 private:
  void read_pending() {
    // Each task writes only its own slot, and the results are collected one after another
    // afterwards, so `scan_` needs no lock.
    std::vector<Times> read(pending_.size());
    parallel_for(pending_.size(), max_readers, [&](std::size_t i) {
      if (cancel_.is_cancelled()) return;
      const auto& [path, clock] = pending_[i];
      read[i] = read_times(folder_, clock, path).value_or(Times{true, {}, {}});
    });
    for (std::size_t i = 0; i < read.size(); ++i) collect(std::move(pending_[i].path), read[i]);
    // Files skipped by cancellation count as handled too.
    handled_ += pending_.size();
    pending_.clear();
    if (progress_) progress_(handled_);
  }

  void collect(std::string path, const Times& times) {
    if (times.captured) {
      scan_.times.push_back({std::move(path), *times.captured});
    } else if (times.modified) {
      scan_.times.push_back({std::move(path), *times.modified});
      ++scan_.file_time;
    } else if (times.tried) {
      ++scan_.undated;
    }
  }

  struct Pending {
    std::string path;
    files::FileClock clock;  // Of its folder.
  };

  const files::Dir& folder_;
  const CancellationToken& cancel_;
  const std::function<void(std::uint64_t)>& progress_;
  std::vector<Pending> pending_;
  std::uint64_t handled_ = 0;
  CaptureScan scan_;
};

}  // namespace

std::optional<std::int64_t> CaptureScan::time_of(std::string_view path) const {
  const auto found = std::ranges::lower_bound(times, path, std::less(), &DatedFile::path);
  return found != times.end() && found->path == path ? std::optional(found->time) : std::nullopt;
}

std::optional<std::int64_t> file_wall_clock(const files::Metadata& file,
                                            const files::FileClock& clock) {
  // A modification time before 1970 is treated as none.
  if (file.modified.seconds < 0) return std::nullopt;
  return clock.wall_clock(file.modified.seconds);
}

SourceClock::SourceClock(const files::Dir& folder, WalkMode mode)
    : folder_(folder), mode_(mode), usual_(files::FileClock::of(folder)) {}

files::FileClock SourceClock::of(const DirListing& listing, const CancellationToken& cancel) const {
  if (mode_ != WalkMode::card) return usual_;
  std::vector<files::ClockWitness> witnesses;
  std::size_t looked = 0;
  for (const Found& photo : listing.photos) {
    // Unreadable or undated photos use up a look but give no witness, so a folder full of them
    // costs 64 opened files at most.
    if (witnesses.size() == clock_witnesses || looked == clock_looks || cancel.is_cancelled())
      break;
    ++looked;
    if (auto witness = witness_of(folder_, join_path(listing.folder, photo.name))) {
      witnesses.push_back(*witness);
    }
  }
  return files::FileClock::judged(usual_, witnesses);
}

CaptureScan read_capture_times(const files::Dir& folder, WalkMode mode,
                               const CancellationToken& cancel,
                               const std::function<void(std::uint64_t)>& progress) {
  const SourceClock clocks(folder, mode);
  BatchReader reader(folder, cancel, progress);
  ScanCounts counts;
  (void)walk_in(folder, mode, {}, cancel, counts, [&](const DirListing& listing) {
    // Stored with each file, since a batch can span folders with different clocks.
    const files::FileClock clock = clocks.of(listing, cancel);
    for (const Found& photo : listing.photos)
      reader.add(join_path(listing.folder, photo.name), clock);
    return true;
  });
  return std::move(reader).finish();
}

}  // namespace vorlen::import
