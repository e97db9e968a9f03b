#pragma once

#include <map>

#include "native/bridge/commands.h"
#include "native/browse/scheme/reply.h"
#include "native/browse/tiles/cold_queue.h"
#include "native/browse/tiles/tile_job.h"

namespace vorlen::tile_protocol {

// Serves the loupe's Deep Zoom descriptors and tiles. What is on the disk never queues behind a
// build.
class TileProtocolState {
 public:
  explicit TileProtocolState(library::CatalogState& catalog) : catalog_(catalog) {}
  TileProtocolState(const TileProtocolState&) = delete;
  TileProtocolState& operator=(const TileProtocolState&) = delete;
  ~TileProtocolState() { *alive_->lock() = false; }

  void set_store_if_unset(std::shared_ptr<preview::TileStore> store);

  // Never waits.
  void handle(const platform::SchemeRequest& request, const scheme::Reply& reply);

  // Cancels the work on a picture, waiting or running, and answers how many requests that was.
  std::uint32_t cancel(PictureId picture);

  // Looks at the original of a photo whose pyramid is about to be built from it, once it is open.
  void set_before_build(TileJob::LookAtOriginal look) { before_build_.exchange(std::move(look)); }
  // Tells which RAW files hold sensor data that cannot be developed.
  void set_undevelopable(TileJob::Undevelopable undevelopable) {
    undevelopable_.exchange(std::move(undevelopable));
  }
  // Removes the pyramids of a photo, which are then built again from its original as it is now.
  void forget_photo(std::string_view uid);

 private:
  // A request that has been accepted and not yet answered.
  struct Flight {
    TileRequest request;
    CancellationToken cancel;
    scheme::Reply reply;
  };

  // What is on the disk is served on the warm lane; a build waits its turn on the cold one.
  enum class Lane { warm, cold };

  // Once the photo's folder has opened again, when `reopened`, it is not waited for again.
  Result<void, scheme::Refusal> dispatch(const Flight& flight, bool reopened = false);
  // Whether the flight waits for the photo's let-go folder to open again, and is planned again
  // once it has, or once the opening's limit has passed: no planner thread waits for a drive.
  bool plan_once_open(const Flight& flight, TileJob& job);
  Result<void, scheme::Refusal> queue(const Flight& flight, const TileJob& job, Lane lane);
  // Builds once what `read` waits for has ended, answering the flight meanwhile only if the read
  // stops making progress, no place comes, or the flight is called off; false where no thread
  // could wait for it.
  bool build_once_read(const Flight& flight, const TileJob& job,
                       const IsolatedBuilder::ReadUnderWay& read);
  void look_again(const TileJob& job);
  void finish(const Flight& flight, platform::SchemeResponse response);

  library::CatalogState& catalog_;
  // Whether this is still there, for an opening that ends on a drive's thread.
  std::shared_ptr<Guarded<bool>> alive_ = std::make_shared<Guarded<bool>>(true);
  Guarded<std::shared_ptr<preview::TileStore>> store_;
  Guarded<std::multimap<PictureId, CancellationToken>> in_flight_;
  Guarded<TileJob::LookAtOriginal> before_build_;
  Guarded<TileJob::Undevelopable> undevelopable_;
  IsolatedBuilder builder_;  // The cold thread's alone.
  ColdQueue cold_;
  WorkerPool warm_{"vrn-tile-warm", 4, 256};
  // Asks the catalog, whose lock may be taken, in place of the thread that draws.
  WorkerPool planner_{"vrn-tile-plan", 1, 256};
};

void add_commands(bridge::CommandTable& table);

}  // namespace vorlen::tile_protocol
