#pragma once

#include <functional>
#include <map>
#include <thread>

#include "base/cancellation.h"
#include "base/clock.h"
#include "base/guarded.h"

namespace vorlen::image_protocol {

// Runs each task that it is given once its time has come or its token is raised, whichever is
// first, on a thread of its own: for an answer that nobody waits to give, such as that a drive
// did not answer in time. A task must do no more than a moment's work. Those still due when this
// goes are run then.
class Deadlines {
 public:
  Deadlines();
  Deadlines(const Deadlines&) = delete;
  Deadlines& operator=(const Deadlines&) = delete;
  ~Deadlines();

  void at(Instant when, const CancellationToken& cancel, std::function<void()> task);

 private:
  struct Due {
    CancellationToken cancel;
    std::function<void()> task;
  };
  struct Waiting {
    std::multimap<Instant, Due> due;
    std::uint64_t added = 0;
    bool ending = false;
  };

  void watch();

  Guarded<Waiting> waiting_;
  std::condition_variable changed_;
  std::thread thread_;
};

}  // namespace vorlen::image_protocol
