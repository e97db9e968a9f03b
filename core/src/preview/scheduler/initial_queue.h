#pragma once

#include <functional>
#include <map>
#include <span>
#include <unordered_map>

#include "base/guarded.h"
#include "preview/scheduler/first_pass.h"
#include "preview/scheduler/observer.h"

namespace vorlen::preview {

struct InitialOutcome {
  std::string uid;
  SchedulerResult<InitialResult> result;
};

// The photos that wait for their first preview, each at most once: by priority, then in the order
// they came. Any thread may use it.
class InitialQueue {
 public:
  static constexpr std::size_t capacity = 100'000;

  explicit InitialQueue(const Clock& clock = system_clock()) : clock_(clock) {}

  // For a photo that was just catalogued. It replaces a waiting request for the same photo, and
  // stands in for a running one that may yet be cancelled.
  SchedulerResult<void> submit(InitialRequest request);
  // For a photo that an earlier session left without a preview. It never displaces anything, and
  // is dropped once `cancel` is set.
  SchedulerResult<void> submit_resume(InitialRequest request, CancellationToken cancel);

  // Gives up every request that waits, as when their library is left; what runs finishes.
  void withdraw_waiting();
  // The same for the requests of these photos, or of every photo of the library's folder with
  // that number, as when they leave the library: each would hold the folder open until it ran.
  void withdraw_photos(std::span<const std::string> uids);
  void withdraw_folder(std::int64_t root_id);

  // Works the queue off on one to four threads until it holds only photos whose drives do not
  // answer, or `cancel` is set; what has not begun by then keeps its place. A photo whose drive
  // does not answer is kept aside for it, behind the others, until `wake` puts it back. Answers the
  // outcomes in the order the runs ended. Each request keeps its records in `store` as named for
  // its own catalog, where it names one; each read of an original is given up after `read_limit`
  // (`retry_initial`).
  std::vector<InitialOutcome> drain(const PreviewStore& store, const UpgradeBacklog& backlog,
                                    std::size_t workers, const CancellationToken& cancel,
                                    Duration read_limit = first_pass_read_limit,
                                    const StillAtPath& still_at_path = {});

  // Puts the photos kept aside for their drives back in line, behind those that wait: all of them,
  // as when a drive is found or a folder opens again, or those whose drive answers again, as
  // `Drive::is_answering` tells without asking it, and with `unknown_too` those whose drive is not
  // known. Answers how many.
  std::size_t wake_all();
  std::size_t wake_answering(bool unknown_too = true);

  // These do not count what is running. The photos kept aside for their drives count as waiting,
  // but not as ready.
  std::size_t len() const;
  bool is_empty() const { return len() == 0; }
  std::size_t ready() const;
  std::size_t kept_aside() const;
  // Whether anything but resumed work is waiting.
  bool has_live_work() const;

  // The first one stays.
  void set_observer(Observer observer);
  // Empty when there is none.
  Observer observer() const { return observer_.copy(); }

 private:
  struct Place {
    int negated_priority = 0;
    std::uint64_t sequence = 0;

    auto operator<=>(const Place&) const = default;
  };

  struct Entry {
    Place place;
    InitialRequest request;
    std::optional<CancellationToken> own_token;
    files::DriveRef kept_for;  // Of one kept aside: the drive that did not answer, where known.

    bool is_withdrawn() const { return own_token && own_token->is_cancelled(); }
  };

  struct Running {
    bool may_be_withdrawn = false;
    std::optional<InitialRequest> deferred;
  };

  struct State {
    std::map<Place, Entry> waiting;
    std::map<Place, Entry> aside;                   // For drives that do not answer.
    std::unordered_map<std::string, Place> places;  // Of both.
    std::unordered_map<std::string, Running> running;
    std::uint64_t next_sequence = 0;

    SchedulerResult<void> admit(InitialRequest request, std::optional<CancellationToken> token);
    void push(InitialRequest request, std::optional<CancellationToken> token = {});
    void insert(Entry entry);
    std::optional<InitialRequest> stop_running(const std::string& uid);
    void withdraw_if(const std::function<bool(const InitialRequest&)>& leaves);
    void erase(Place place);
    std::size_t wake_if(const std::function<bool(const Entry&)>& wakes);
  };

  std::optional<Entry> take_next();
  void put_back(Entry entry);
  // Behind every other entry, until it is woken.
  void keep_aside(Entry entry, files::DriveRef drive);
  void finish_active(const Entry& entry, bool succeeded);
  struct Drain {
    const PreviewStore& store;
    const UpgradeBacklog& backlog;
    const CancellationToken& cancel;
    Duration read_limit;
    const StillAtPath& still_at_path;
    Guarded<std::vector<InitialOutcome>> outcomes;
  };
  void work(Drain& drain);

  const Clock& clock_;
  Guarded<State> state_;
  Guarded<Observer> observer_;
};

}  // namespace vorlen::preview
