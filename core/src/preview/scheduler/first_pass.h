#pragma once

#include "base/clock.h"
#include "files/library_roots.h"
#include "preview/extract.h"
#include "preview/scheduler/upgrade_backlog.h"

namespace vorlen::preview {

// What the catalog has the original as. Only a RAW's first preview tells whether it wants an
// upgrade later.
enum class OriginalKind { raw, other };

// A photo that needs its first preview. Its kind has no default: a RAW taken for another file
// whose preview is made already would never get its upgrade.
struct InitialRequest {
  InitialRequest(std::string uid, std::string relative_path, files::RootHandle root,
                 std::int64_t root_id, OriginalKind kind)
      : uid(std::move(uid)),
        relative_path(std::move(relative_path)),
        root(std::move(root)),
        root_id(root_id),
        kind(kind) {}

  std::string uid;
  std::string relative_path;
  files::RootHandle root;
  std::int64_t root_id = 0;
  OriginalKind kind;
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

// Makes and keeps a photo's quick previews, and queues its upgrade if it needs one. It tries three
// times; an original that cannot be decoded is then recorded, and left alone until it changes.
SchedulerResult<InitialResult> retry_initial(const InitialRequest& request,
                                             const PreviewStore& store,
                                             const UpgradeBacklog& backlog,
                                             const CancellationToken& cancel,
                                             const Clock& clock = system_clock());

}  // namespace vorlen::preview
