#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/cancellation.h"
#include "files/dir.h"
#include "import/error.h"
#include "import/sources/kinds.h"

namespace vorlen::import {

// Decides what a listing holds beside the photos.
enum class WalkMode {
  photos,       // Nothing.
  folder_copy,  // Sidecars.
  card,         // Every file that is the user's.
};

struct Found {
  std::string name;
  ImageFormat format;

  std::string_view stem() const;
};

struct OtherEntry {
  std::string name;
  bool is_sidecar = false;
};

struct DirListing {
  std::string folder;
  std::vector<Found> photos;  // By stem, then by name, so a RAW and its JPEG are neighbours.
  std::vector<OtherEntry> others;
};

// Paths that a walk met, all of them counted and the first `Limit` kept.
template <std::size_t Limit>
struct PathTally {
  std::vector<std::string> listed;
  std::uint64_t count = 0;

  void add(std::string path) {
    if (count++ < Limit) listed.push_back(std::move(path));
  }
  std::uint64_t unlisted() const { return count - listed.size(); }
};

struct ScanCounts {
  std::uint64_t directories = 0;
  std::uint64_t entries = 0;
  std::uint64_t sidecars = 0;
  std::uint64_t hidden = 0;
  std::uint64_t symlinks = 0;
  std::uint64_t videos = 0;
  std::uint64_t unsupported_stills = 0;
  std::uint64_t other_files = 0;
  std::uint64_t excluded = 0;        // A card's housekeeping.
  std::uint64_t largest_folder = 0;  // The most files in one listing.
  PathTally<1000> unsupported;       // Left where they are. On a card there are none.
  std::map<std::string, std::uint64_t> unsupported_extensions;  // In lower case.
  PathTally<1000> unhandled;  // Neither file nor folder, or with a name that is not UTF-8.
  PathTally<1024> unreadable_folders;
  PathTally<1024> handoff_folders;
};

// Which part of a tree to walk. All three are relative to the same folder, as the reported paths
// are.
struct WalkScope {
  std::string handle_folder = {};  // Where the handle is.
  std::string start = {};          // That folder or one inside it.
  std::optional<std::string> leave_out = {};
};

// Answers whether the walk goes on.
using ListingVisitor = std::function<ImportResult<bool>(const DirListing&)>;

// Visits each folder of `scope` before its subfolders, in order of name, and follows no link.
// Answers whether it got to the end; the only errors are those of `visit`.
ImportResult<bool> walk_in(const files::Dir& dir, WalkMode mode, const WalkScope& scope,
                           const CancellationToken& cancel, ScanCounts& counts,
                           const ListingVisitor& visit);

}  // namespace vorlen::import
