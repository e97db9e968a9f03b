#pragma once

#include <map>

#include "files/library_roots.h"
#include "files/pinned_source.h"
#include "native/browse/tiles/worker_run.h"
#include "preview/tiles/tile_store.h"

namespace vorlen::tile_protocol {

// Tells whether an opened original may be read for its photo, which it may not once another photo
// stands under its name.
using OriginalJudge = std::function<bool(const files::PinnedSource& file)>;

// What a look at an opened original found, within the call to its drive.
struct OriginalLook {
  bool may_read = true;
  // Set where the file can't be judged without the catalog: asked once the drive's call has ended,
  // so that a catalog that is busy is never taken for a drive that does not answer, it answers the
  // judge that the file is shown in a call of its own.
  std::function<OriginalJudge()> ask_catalog = {};
};

// The original of a pyramid that is to be built.
struct TileOriginal {
  files::RootHandle root;
  std::string relative_path;
  bool embedded_wanted = false;  // It is a RAW file, and the picture asked for is its JPEG.
  // Shown the original once it is open, before it is read, within the patience for the drive.
  std::function<OriginalLook(const files::PinnedSource& file)> on_opened = {};
};

// Builds pyramids in worker processes, so that a decoder that crashes, hangs or eats memory costs
// one request. After such a failure the next build waits, up to eight seconds. An original is read
// for as long as its drive gives it piece by piece; a read that its build stopped waiting for, as
// the user stepped away, goes on, and the next build of that original takes what it read. For one
// thread.
class IsolatedBuilder {
 public:
  explicit IsolatedBuilder(WorkerLaunch launch = {}, const Clock& clock = system_clock())
      : launch_(std::move(launch)), clock_(clock) {}

  preview::TileResult<void> generate(preview::TileStore& store, const std::string& key,
                                     const TileOriginal& original, const CancellationToken& cancel);
  // Opens the original and shows it to its `on_opened`, and builds nothing. It waits for that no
  // longer than the patience for the drive, and not once `cancel` is raised: a look at a drive that
  // does not answer is then left to end by itself.
  void look_at_original(const TileOriginal& original, const CancellationToken& cancel) const;

  // What a read of an original found, for its build.
  struct Opened;

 private:
  // A read of an original that is still under way, or ended since its build stopped waiting.
  struct Reading;
  using ReadingKey = std::pair<files::RootHandle, std::string>;

  preview::TileResult<void> wait_out_back_off(const CancellationToken& cancel) const;
  void update_back_off(const preview::TileResult<void>& outcome);
  // The original read on its drive: the read that a build stopped waiting for is waited for again
  // while it goes on, and what it read is taken, rather than read again from its beginning.
  preview::TileResult<Opened> read_kept(const files::Drive& drive, const TileOriginal& original,
                                        const CancellationToken& cancel);

  WorkerLaunch launch_;
  const Clock& clock_;
  std::map<ReadingKey, std::shared_ptr<Reading>> readings_;
  int failures_ = 0;
  Instant retry_at_;
};

}  // namespace vorlen::tile_protocol
