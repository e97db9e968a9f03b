#pragma once

#include <map>

#include "files/drive.h"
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
// thread, which `read_ahead` lets wait for no slow drive.
class IsolatedBuilder {
 private:
  struct Reading;

 public:
  explicit IsolatedBuilder(WorkerLaunch launch = {}, const Clock& clock = system_clock())
      : launch_(std::move(launch)), clock_(clock) {}

  preview::TileResult<void> generate(preview::TileStore& store, const std::string& key,
                                     const TileOriginal& original, const CancellationToken& cancel);
  // Opens the original and shows it to its `on_opened`, and builds nothing. It waits for that no
  // longer than the patience for the drive, and not once `cancel` is raised: a look at a drive that
  // does not answer is then left to end by itself. It uses nothing of a builder, so that a thread
  // of its own may wait for it.
  static void look_at_original(const TileOriginal& original, const CancellationToken& cancel);

  // What a read of an original found, for its build.
  struct Opened;

  // What a build waits for before it can go on at once, for a thread of its own to wait for: a read
  // of its original under way, a place on the original's drive for that read, or the catalog's
  // judgement of an original whose stamps changed.
  class ReadUnderWay {
   public:
    using Wait = std::function<files::Drive::Ended(const CancellationToken& cancel)>;
    explicit ReadUnderWay(Wait wait) : wait_(std::move(wait)) {}
    // Waits as `generate` would: for as long as the read makes progress, or for a place within the
    // patience for the drive, until `cancel` is raised. In time, the next `read_ahead` or
    // `generate` goes on from there.
    files::Drive::Ended wait(const CancellationToken& cancel) const { return wait_(cancel); }

   private:
    Wait wait_;
  };
  // Begins reading the original on its drive, unless a read of it is under way or kept, and
  // answers the read unless it has ended: the next `generate` of the original takes what it read,
  // at once, once it has. Where the drive has no free place, the wait for one is answered; where
  // the first read found the file changed, the catalog's question, and the next `read_ahead` reads
  // the original again as the catalog judges it. Nothing where there is no read to wait for, as
  // when the drive does not answer, which `generate` then tells.
  std::optional<ReadUnderWay> read_ahead(const TileOriginal& original,
                                         const CancellationToken& cancel);

 private:
  using ReadingKey = std::pair<files::RootHandle, std::string>;

  preview::TileResult<void> wait_out_back_off(const CancellationToken& cancel) const;
  void update_back_off(const preview::TileResult<void>& outcome);
  // The original read on its drive: the read that a build stopped waiting for is waited for again
  // while it goes on, and what it read is taken, rather than read again from its beginning.
  preview::TileResult<Opened> read_kept(const files::Drive& drive, const TileOriginal& original,
                                        const CancellationToken& cancel);
  // The read of the original under way or kept, begun here if there is none; nothing when the drive
  // gives it no place. One begun here reads the original as `judged` judges it, if given.
  std::shared_ptr<Reading> reading_of(const files::Drive& drive, const TileOriginal& original,
                                      const CancellationToken& cancel,
                                      const OriginalJudge& judged = nullptr,
                                      bool waits_for_place = true);

  WorkerLaunch launch_;
  const Clock& clock_;
  std::map<ReadingKey, std::shared_ptr<Reading>> readings_;
  int failures_ = 0;
  Instant retry_at_;
};

}  // namespace vorlen::tile_protocol
