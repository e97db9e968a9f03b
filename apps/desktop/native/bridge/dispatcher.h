#pragma once

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "base/worker_pool.h"
#include "native/bridge/commands.h"

namespace vorlen::bridge {

// Runs the interface's calls, each on the threads of its command's mode.
class Dispatcher {
 public:
  using Reply = std::move_only_function<void(json::Value)>;

  Dispatcher(App& app, CommandTable table);

  // Takes {"invoke": name, "args": {…}, "library": opening} and returns at once; "library" is
  // needed only by a command bound to the loaded library. Whatever `call` holds and whatever
  // the command does, `reply` gets exactly one {"ok": …} or {"error": …}.
  void dispatch(std::string_view call, Reply reply);
  // Runs `task` in order with the sync commands: after those that came before it.
  void after_calls(Task task);

 private:
  WorkerPool& pool_for(const Command& command);
  // Ready once the calls that came so far to `pool` have run; none when none will run.
  static std::shared_future<void> turn_of(WorkerPool& pool);
  // The same for a lane whose calls first wait in `ahead`: once those that came so far to either
  // have run.
  static std::shared_future<void> turn_through(WorkerPool& ahead, WorkerPool& lane);
  // Where the calls of a lane wait for what they need before their turn; none for most lanes.
  WorkerPool* ahead_of(std::string_view lane) const;
  // The turns that `command` waits for before it runs: those of the queues it reads, other than
  // the one it runs on.
  std::vector<std::shared_future<void>> turns_for(const Command& command);
  Answer run_for_library(const Command& command, const json::Value& call);
  Answer run(const Command& command, const json::Value& arguments);

  // Keeps a call and the turns it waits for in one place in every queue's order.
  std::mutex arriving_;
  App& app_;
  const CommandTable table_;
  WorkerPool sync_{"commands", 1};
  WorkerPool urgent_{"commands-urgent", 1};
  // Many of these only wait: for a lock, the disk or the user.
  WorkerPool async_{"commands-async", 64};
  // One thread for each lane of `serial` commands, started when it is first needed.
  std::map<std::string_view, std::unique_ptr<WorkerPool>> lanes_;
  // Those of them that act on the loaded library.
  std::set<std::string_view> library_lanes_;
  // One thread for each lane whose commands wait for something before their turn.
  std::map<std::string_view, std::unique_ptr<WorkerPool>> ahead_;
};

}  // namespace vorlen::bridge
