#pragma once

#include <deque>
#include <map>
#include <set>
#include <unordered_map>

#include "base/json/record.h"
#include "import/exif/same_photo.h"
#include "native/bridge/commands.h"
#include "native/browse/previews/deadlines.h"
#include "native/browse/previews/generate_queue.h"
#include "native/browse/previews/preview_cache.h"
#include "native/browse/scheme/photo_lookup.h"
#include "native/browse/scheme/reply.h"
#include "preview/scheduler/observer.h"

namespace vorlen::image_protocol {

// Sent once a run, when a preview made on demand could not be kept because the disk that holds the
// previews is full, so that photos without a stored preview show none.
struct PreviewsDiskFull {
  std::string message;
};
JSON_RECORD(PreviewsDiskFull, message);

// Serves thumbs and full previews: from memory, else from the store, else from the original. It
// also keeps the application's preview store.
class ImageProtocolState {
 public:
  ImageProtocolState(library::CatalogState& catalog, const Clock& clock);

  void set_store_if_unset(const Path& root);
  // It keeps previews only for photos of the open catalog, and records of their originals as that
  // catalog's. None without a data folder.
  std::optional<preview::PreviewStore> store() const;

  // The fetch of the preview of a photo whose original is elsewhere, such as on the phone: none
  // when there is no such photo, answered at once from the catalog. The fetch runs on a generate
  // thread within the budget of such fetches, which never has all the threads, and ends once
  // `cancel` is, as when the photo leaves the screen; it answers none when it fails, and hands the
  // bytes to `keep`, which answers whether the store took them. Never called under the catalog
  // lock.
  using KeepPreview = std::function<bool(ByteView jpeg)>;
  using RemoteFetch =
      std::function<std::optional<Bytes>(const KeepPreview& keep, const CancellationToken& cancel)>;
  using RemotePreviews = std::function<std::optional<RemoteFetch>(const preview::PreviewKey& key)>;
  void set_remote_previews(RemotePreviews remote) { remote_.exchange(std::move(remote)); }

  // Told of the previews that are made on demand.
  void set_observer(preview::Observer observer) { observer_.exchange(std::move(observer)); }
  // Told, once a run, of the store's folder when a preview made on demand could not be kept there
  // because its disk is full.
  using DiskFull = std::function<void(const Path& store)>;
  void set_on_disk_full(DiskFull told) { on_disk_full_.exchange(std::move(told)); }
  // Told of a photo whose previews the store removed because its original changed since they were
  // made. Never called under the catalog's lock.
  void set_on_source_changed(preview::PreviewStore::SourceChanged told) {
    on_source_changed_.exchange(std::move(told));
  }
  // Told of a photo whose preview, made on demand, shows only what could be read of its original.
  // Never called under the catalog's lock.
  void set_on_partly_read(preview::PreviewStore::PartlyRead told) {
    on_partly_read_.exchange(std::move(told));
  }

  // Told that a RAW's preview made on demand queued the upgrade that the original, as it is now,
  // wants. Never called under the catalog's lock.
  using UpgradeQueued = std::function<void()>;
  void set_on_upgrade_queued(UpgradeQueued told) { on_upgrade_queued_.exchange(std::move(told)); }

  // Never waits.
  void handle(const platform::SchemeRequest& request, const scheme::Reply& reply);
  // For a preview that the page no longer shows: the requests for it that wait are answered as
  // cancelled, before those that came earlier, and those under way are before they read its
  // original. Answers how many requests that was.
  std::uint32_t cancel(const PreviewRequest& request);

  // For photos that have left the catalog: they are no longer served from memory or upgraded.
  void forget_removed(std::span<const std::int64_t> image_ids, std::span<const std::string> uids);
  // For a photo whose original another program has changed: its previews are made again from the
  // original as it is now, when they are next asked for.
  void remake_previews(std::int64_t image_id, const std::string& uid);
  // For a photo shown alone: a look at its original, once its drive has a turn, tells whether the
  // previews kept of it are of the file as it is now, and has them made again if not. Answers
  // whether they were. Stored previews are otherwise served without a look at the original, which
  // for every thumb of a grid would cost a slow drive dear.
  bool check_original(std::int64_t image_id);

 private:
  // Known to `cancel` from when a pool takes it until the last copy of its job goes.
  class Flight;
  struct Job {
    PreviewRequest request;
    std::optional<std::string> if_none_match;
    std::uint64_t generation;
    scheme::Reply reply;
    CancellationToken cancel = {};
    std::shared_ptr<const Flight> flight = nullptr;
  };
  using Outcome = Result<void, scheme::Refusal>;
  using InFlight = std::multimap<std::int64_t, std::pair<PreviewRequest, CancellationToken>>;

  static WorkerPool::Options pool_options();
  void take_in_flight(Job& job);
  static Task answering(const Job& job, std::function<Outcome()> step);
  void submit(WorkerPool& pool, const Job& job, std::function<Outcome()> step);
  void submit_generate(const Job& job, GenerateQueue::Budget budget, std::function<Outcome()> step);
  bool answer_from_memory(const Job& job);
  Outcome serve_raw(const Job& job);
  // Once the folder has opened again, when `reopened`, it is not waited for again.
  Outcome serve(const Job& job, bool reopened = false);
  Outcome serve_from_original(const Job& job, const preview::PreviewStore& store,
                              scheme::PhotoSource photo, bool reopened);
  // Whether the job waits for the photo's folder to open again, and is answered once it has: else
  // `photo` has its folder, or none.
  bool answer_once_open(const Job& job, scheme::PhotoSource& photo);
  Outcome generate(const Job& job, const preview::PreviewStore& store,
                   const scheme::PhotoSource& photo, const files::DriveRef& drive);
  void remember_and_answer(const Job& job, Bytes jpeg);
  // The file under the photo's name: as its previews were made of it, changed since, or another
  // photo, as in a folder filled again before it is brought in. None if its drive did not answer.
  enum class Original { as_made, changed, another_photo };
  std::optional<Original> look_at_original(const preview::PreviewStore& store,
                                           const scheme::PhotoSource& photo,
                                           const files::DriveRef& drive,
                                           const CancellationToken& cancel) const;
  // The making of a preview from its original runs on the original's drive's own thread, and is
  // answered from there, or at its limit or cancel, whichever is first: a preview thread never
  // waits on a drive, and keeps the drive's turn on the queue until the answer.
  struct Made;
  struct Making;
  Outcome make_on_drive(const Job& job, const preview::PreviewStore& store,
                        const scheme::PhotoSource& photo, const files::DriveRef& drive,
                        const preview::Completion& completed,
                        const std::optional<import::ImportedFacts>& known);
  static Made make_from_original(const preview::PreviewStore& store, const preview::PreviewKey& key,
                                 const scheme::PhotoSource& photo,
                                 const std::optional<import::ImportedFacts>& known,
                                 const std::function<bool()>& still_owed);
  void finish(Making& making, const preview::PreviewStore& store, const scheme::PhotoSource& photo,
              const files::DriveRef& drive, Made made);
  static void give_up(Making& making);
  // `give_up` once the making's call to its drive has gone its patience without progress, or is
  // cancelled.
  void give_up_once_stalled(const std::shared_ptr<Making>& making,
                            const std::shared_ptr<files::Drive::Started>& started,
                            const CancellationToken& cancel);
  void queue_upgrade_if_wanted(const preview::PreviewStore& store,
                               const scheme::PhotoSource& photo);
  static bool is_disk_full(const preview::StoreError& error);
  void tell_disk_full(const preview::PreviewStore& store);
  // The photo's preview from elsewhere, once it is stored; else it is made from the original, on
  // the original's drive's budget.
  Outcome fetch_remote(const Job& job, const preview::PreviewStore& store,
                       const scheme::PhotoSource& photo, const RemoteFetch& fetch);

  // The photos that left the catalog lately, which no making of a preview may keep.
  struct RecentlyRemoved {
    static constexpr std::size_t most = 200'000;
    std::deque<std::pair<Instant, std::string>> order;
    std::unordered_map<std::string, Instant> uids;

    void add(const std::string& uid, Instant now);
    bool contains(std::string_view uid) const;
  };
  // The previews served of them, and their queued upgrades.
  void forget_served(std::span<const std::int64_t> image_ids, std::span<const std::string> uids);

  library::CatalogState& catalog_;
  Guarded<RecentlyRemoved> removed_;
  PreviewCache cache_;
  Guarded<std::optional<preview::PreviewStore>> store_;
  Guarded<preview::Observer> observer_;
  Guarded<RemotePreviews> remote_;
  Guarded<DiskFull> on_disk_full_;
  Guarded<preview::PreviewStore::SourceChanged> on_source_changed_;
  Guarded<preview::PreviewStore::PartlyRead> on_partly_read_;
  Guarded<UpgradeQueued> on_upgrade_queued_;
  // The photos whose queued upgrade went with their previews, to be queued again with the next.
  Guarded<std::set<std::string>> upgrades_taken_;
  std::atomic<bool> told_disk_full_ = false;
  Guarded<InFlight> in_flight_;
  // Two of the three generate threads at most for one drive, which leaves one for the others.
  // Fetches from elsewhere have a budget of their own, which is capped as a drive's.
  GenerateQueue generate_queue_{"vrn-generate", 3, 2, 32, pool_options()};
  const GenerateQueue::Budget remote_budget_ = GenerateQueue::new_budget();
  WorkerPool serve_pool_{"vrn-serve", 2, 256, pool_options()};
  // Last, so that it gives up on the makings still owed while the rest is there.
  Deadlines deadlines_;
};

void add_commands(bridge::CommandTable& table);

}  // namespace vorlen::image_protocol
