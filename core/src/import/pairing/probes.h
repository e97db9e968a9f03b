#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/cancellation.h"
#include "base/sqlite/connection.h"
#include "files/descriptor.h"
#include "files/dir.h"

// Reading the capture times that pairing across folders needs, for photos catalogued without one.
namespace vorlen::import::pairing {

// Tells whether a file is still the one that was read.
struct FileStamp {
  files::FileId id;
  std::uint64_t size = 0;
  files::FileTime modified;

  bool operator==(const FileStamp&) const = default;
};

struct ProbeOutcome {
  enum class Kind {
    read,
    read_failed,
    skip,  // Its drive or folder is away, which is not held against the file.
  };

  Kind kind = Kind::read;
  std::optional<std::int64_t> capture_time = {};
};

// How the repair reaches a photo's file, by root id and stored path.
struct PhotoAccess {
  std::function<std::optional<FileStamp>(std::int64_t, std::string_view)> stamp;
  std::function<ProbeOutcome(std::int64_t, std::string_view)> probe;
};

// Whether a file that could not be read has only itself to blame: its folder is there, and the
// root holds something, as the empty folder that a drive was mounted on does not.
bool is_blamed_for_itself(const files::Dir& root, std::string_view path);

struct ProbedPhoto {
  std::int64_t id;
  std::int64_t root_id;
  std::string rel_path;
  std::int64_t root_revision;
  std::string root_path;
};

struct ProbeEntry {
  ProbedPhoto photo;
  std::optional<FileStamp> stamp;  // Nothing when the read failed.
  std::optional<std::int64_t> capture_time;
};

struct ProbeSet {
  std::vector<ProbeEntry> entries;
  std::uint64_t skipped = 0;
};

// Reads every photo that still needs it, and writes nothing. Stops early when cancelled.
SqlResult<ProbeSet> collect_probes(sqlite::Connection& db, const PhotoAccess& access,
                                   const CancellationToken& cancel);
bool still_applies(const ProbeEntry& entry, const PhotoAccess& access);
// Writes nothing if the photo or its root has moved since the read.
SqlResult<void> apply_probe(sqlite::Connection& db, const ProbeEntry& entry);
// Whether a photo is left to read. One that has failed five times is given up.
SqlResult<bool> has_unprobed(sqlite::Connection& db);

}  // namespace vorlen::import::pairing
