#pragma once

#include <functional>

#include "base/clock.h"
#include "files/library_roots.h"
#include "preview/extract.h"
#include "preview/scheduler/upgrade_backlog.h"

namespace vorlen::preview {

// What the catalog has the original as. Only a RAW's first preview tells whether it wants an
// upgrade later.
enum class OriginalKind { raw, other };

// The library that photos wait for their first previews in: its folders, bound to it, and its
// catalog's name.
struct QueuedLibrary {
  files::LibraryRoots roots;
  std::string catalog;
};

// A photo that needs its first preview. Its kind has no default: a RAW taken for another file
// whose preview is made already would never get its upgrade.
struct InitialRequest {
  InitialRequest(std::string uid, std::string relative_path, files::LibraryRoots roots,
                 std::int64_t root_id, OriginalKind kind, std::string catalog = {})
      : uid(std::move(uid)),
        relative_path(std::move(relative_path)),
        roots(std::move(roots)),
        root_id(root_id),
        kind(kind),
        catalog(std::move(catalog)) {}

  std::string uid;
  std::string relative_path;
  // The folders of the library that queued it, bound to that library: the folder is taken by its
  // number at the request's turn, so that a request that waits keeps no folder open, and finds
  // none once another library is open.
  files::LibraryRoots roots;
  std::int64_t root_id = 0;
  OriginalKind kind;
  // The catalog whose records of the original the store keeps (`PreviewStore::for_catalog`).
  std::string catalog;
  std::uint8_t priority = 0;  // Larger runs earlier.
};

struct InitialResult {
  std::uint64_t source_bytes_read = 0;
  Duration elapsed{};  // Retries and their pauses included.
  Size size;
  PreviewSource source{};
  bool upgrade_queued = false;
  bool damaged = false;  // The preview shows only what could be read of the original.
};

// How long one try at a photo may take on its drive before its caller gives up on it.
constexpr Duration first_pass_read_limit = std::chrono::seconds(30);

// Whether the file found at a request's path, with this stamp, is still its photo rather than
// another photo under its name, as in a folder filled again before it is brought in. Run on the
// original's drive before the file is taken for the photo's original: it must own what it uses,
// and read nothing but the file.
using IsThePhoto = std::function<bool(const files::File&, const files::ContentStamp&)>;
// What the catalog says of the photo at the request's turn, before its original is read.
struct AtItsPath {
  enum class Answer {
    is_there,
    // It is no longer the one at its path, as when it was set aside for another file that took
    // its place.
    set_aside,
    // The catalog could not be asked, as when its drive went: the photo waits as for a drive that
    // does not answer, rather than take whatever file stands at its path.
    not_known,
  };
  Answer answer = Answer::is_there;
  // Of `is_there`: the check of the file found there, which when empty takes any.
  IsThePhoto is_the_photo = {};
};
using StillAtPath = std::function<AtItsPath(const InitialRequest&)>;

// Makes and keeps a photo's quick previews, and queues its upgrade if it needs one. It tries three
// times; an original that cannot be decoded is then recorded, and left alone until it changes.
// Each try reads the original through its drive, within `read_limit`: one that is given up goes on
// by itself, with its own copies of the store and the backlog, and is not tried again.
SchedulerResult<InitialResult> retry_initial(
    const InitialRequest& request, const PreviewStore& store, const UpgradeBacklog& backlog,
    const CancellationToken& cancel, const Clock& clock = system_clock(),
    Duration read_limit = first_pass_read_limit, const StillAtPath& still_at_path = {});

}  // namespace vorlen::preview
