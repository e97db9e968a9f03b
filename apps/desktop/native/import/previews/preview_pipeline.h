#pragma once

#include <mutex>

#include "base/listeners.h"
#include "catalog/store/catalog_connection.h"
#include "native/bridge/app.h"
#include "preview/scheduler/initial_queue.h"

namespace vorlen::library {
class CatalogState;
}  // namespace vorlen::library

namespace vorlen::import_ipc {

// Makes previews in the background: first a quick one for every photo that lacks it, then, while
// RAW first is selected, better ones from the sensor data. No call waits for that work.
class PreviewPipeline {
 public:
  explicit PreviewPipeline(App& app);

  preview::InitialQueue& queue() { return queue_; }

  // Sees to it that the queue is worked off.
  void kick();
  // Tries the photos kept aside for drives that did not answer again, as when a folder of the
  // library has opened again.
  void wake_kept_aside();
  // Some photos did not fit into the queue; they are looked for once it is empty.
  void note_deferred() { state_.lock()->has_deferred = true; }

  // For a library that has just been opened: tidies the store, then queues what has no preview.
  void start_resume();
  void cancel_resume();

  // What the open catalog says of a photo that waits for its first preview, at its turn.
  preview::AtItsPath is_still_at_path(const preview::InitialRequest& request);

  void set_raw_first(bool enabled);
  // Answers whether it started a run. It does only when there is nothing more urgent.
  bool start_upgrades();

  // Stops the work that belongs to the open library.
  void leave_library();

  // The photos, by uid, of which no decoder could make a first preview. Run on the worker.
  Listeners<const std::vector<std::string>&> on_undecodable;
  // The photos, by uid, whose first preview shows only what could be read of a damaged original.
  // Run on the worker.
  Listeners<const std::vector<std::string>&> on_damaged;
  // Stops all work for good.
  void shut_down();

 private:
  struct State {
    bool draining = false;
    bool watching = false;  // Whether a thread looks after the photos kept aside.
    bool has_deferred = false;
    bool raw_first = false;
    std::optional<CancellationToken> resume;
    std::optional<CancellationToken> upgrades;
  };

  std::optional<preview::PreviewStore> store() const;
  void run_first_pass(const preview::PreviewStore& store);
  void tell_problems(const std::vector<preview::InitialOutcome>& outcomes);
  bool keep_draining();
  void watch_kept_aside();
  void look_after_kept_aside();

  void run_resume(const preview::PreviewStore& store, files::FileTime started_at,
                  const CancellationToken& cancel);
  void run_upgrades(const preview::PreviewStore& store, const preview::UpgradeBacklog& backlog,
                    const CancellationToken& cancel);

  App& app_;
  preview::InitialQueue queue_;
  CancellationToken quitting_;
  // Set by any thread that finds a drive, which may be one that came back mounted again: it
  // outlives the pipeline, since the drives are the process's.
  std::shared_ptr<std::atomic<bool>> drive_found_ = std::make_shared<std::atomic<bool>>(false);
  Guarded<State> state_;
  std::mutex upgrade_turn_;  // A new run waits here for a cancelled one to end.
  // The first pass's reader of the open catalog, for whether a photo was set aside: kept across
  // its entries, and let go when the pass ends or the library is left.
  struct SetAsideReader {
    std::optional<catalog::CatalogConnection> reader;
    std::uint64_t opening = 0;       // Of the library that `reader` reads.
    std::uint64_t left_opening = 0;  // Of the library left last, which gets no new one.
    // After a reader could not be opened or failed, none is opened again until then.
    Instant quiet_until{};

    struct Taken {
      std::optional<catalog::CatalogConnection> reader;
      std::uint64_t opening = 0;
    };
  };
  std::optional<SetAsideReader::Taken> take_set_aside_reader(library::CatalogState& catalog);
  void give_back_set_aside_reader(SetAsideReader::Taken taken);
  void note_set_aside_reader_failed();
  // The kept reader, out of its slot, to be closed with no lock held; `left_opening` is noted too.
  std::optional<catalog::CatalogConnection> take_out_set_aside_reader(
      std::optional<std::uint64_t> left_opening = std::nullopt);
  static void close_off_the_leaving(std::optional<catalog::CatalogConnection> reader);
  Guarded<SetAsideReader> set_aside_reader_;
};

}  // namespace vorlen::import_ipc
