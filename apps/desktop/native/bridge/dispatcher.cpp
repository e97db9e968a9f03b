/*
 * Turns the text of a call into a queued task and answers it through the reply that came with it.
 * dispatch finds the command and its mode picks the pool; a serial command goes to its lane's
 * single worker, by way of a second pool if it has a before_turn. Order between pools rests on
 * markers: turns_for queues one behind the earlier calls of each pool that the command must
 * follow, and the task waits for them before it runs.
 */
#include "native/bridge/dispatcher.h"

#include <fmt/core.h>

#include <future>

#include "base/log.h"
#include "base/scope_exit.h"
#include "native/bridge/library_binding.h"
#include "native/bridge/writes_under_way.h"

namespace vorlen::bridge {
namespace {

json::Value envelope(Answer answer) {
  json::Object members;
  members.push_back(answer ? json::Member{"ok", std::move(*answer)}
                           : json::Member{"error", std::move(answer).error()});
  return members;
}

// For calls that never reach their command. Unlike Command::rejection it reports nothing, and the
// page gets a bare text under "error" with no event id.
json::Value refusal(std::string why) {
  return envelope(fail(json::Value(std::move(why))));
}

// What a call for a library other than the open one is answered, so that the page loads afresh.
Answer library_changed() {
  return fail(json::Object{{"code", "library_changed"},
                           {"message", "Another library was opened, so this was not done."}});
}

std::string_view lane_of(const Command& command) {
  return command.lane.empty() ? command.name : command.lane;
}

// One per thread, since lanes run side by side and each call may see only what its own before_turn
// answered.
thread_local const std::any* handed_in_now = nullptr;

}  // namespace

const std::any* handed_in() {
  return handed_in_now;
}

Dispatcher::Dispatcher(App& app, CommandTable table) : app_(app), table_(std::move(table)) {
  for (const Command* command : table_.commands()) {
    if (command->mode != Mode::serial) continue;
    // Noted before the skip below, because one library command makes its whole lane a library
    // lane, even when another command has already created the pool.
    if (command->binding == Binding::loaded_library) library_lanes_.insert(lane_of(*command));
    if (command->before_turn && !ahead_.contains(lane_of(*command))) {
      // One worker, so that calls leave this pool for their lane in the order in which they
      // arrived.
      ahead_.emplace(lane_of(*command),
                     std::make_unique<WorkerPool>(fmt::format("ahead-{}", lane_of(*command)), 1));
    }
    if (lanes_.contains(lane_of(*command))) continue;
    lanes_.emplace(lane_of(*command),
                   std::make_unique<WorkerPool>(fmt::format("lane-{}", lane_of(*command)), 1));
  }
}

void Dispatcher::dispatch(std::string_view call, Reply reply) {
  Result<json::Value, json::Error> parsed = json::parse(call);
  if (!parsed) return reply(refusal("malformed call: " + parsed.error().message));
  const std::string* name = (*parsed)["invoke"].as_string();
  if (name == nullptr) return reply(refusal("malformed call: it names no command"));
  const Command* command = table_.find(*name);
  if (command == nullptr) return reply(refusal(fmt::format("command {} not found", *name)));

  const auto shared_reply = std::make_shared<Reply>(std::move(reply));
  // Taken before the call is queued, so that an end that follows at once waits for it.
  WritesUnderWay* writes = command->saves ? app_.try_state<WritesUnderWay>() : nullptr;
  std::optional<WritesUnderWay::Permit> saving;
  if (writes) saving.emplace(*writes);
  // Held until the markers and the call are queued, so that no other dispatch slips between them
  // and changes what this call waits for.
  const std::scoped_lock arriving(arriving_);
  // What the call's `before_turn` answered, set before the call is queued in its lane.
  const auto handed = std::make_shared<std::any>();
  Task call_in_turn = [this, command, shared_reply, handed, saving = std::move(saving),
                       turns = turns_for(*command), whole = std::move(*parsed)]() mutable {
    // These waits block the pool's own thread. CommandTable::reads therefore refuses to let a sync
    // command read a lane.
    for (const std::shared_future<void>& turn : turns) turn.wait();
    // Null when there was no before_turn, when it threw or when it answered an empty value; the
    // command must then look for itself.
    handed_in_now = handed->has_value() ? handed.get() : nullptr;
    const ScopeExit handed_back([] { handed_in_now = nullptr; });
    (*shared_reply)(envelope(run_for_library(*command, whole)));
    // Let go only after the reply has run, so that whoever waits for the permit waits for the
    // answer too.
    saving.reset();
  };
  const auto refuse = [shared_reply, command] {
    (*shared_reply)(refusal(fmt::format("command {} could not be started", command->name)));
  };
  WorkerPool* const ahead = command->before_turn ? ahead_of(lane_of(*command)) : nullptr;
  if (ahead == nullptr) {
    if (!pool_for(*command).submit(std::move(call_in_turn))) refuse();
    return;
  }
  const bool accepted = ahead->submit(
      [this, command, refuse, handed, call_in_turn = std::move(call_in_turn)]() mutable {
        try {
          *handed = command->before_turn(app_);
        } catch (...) {
          // A failure here does not cancel the call: it still takes its turn, with nothing handed
          // in.
          log_line("what {} waits for before its turn failed", command->name);
        }
        if (!pool_for(*command).submit(std::move(call_in_turn))) refuse();
      });
  if (!accepted) refuse();
}

std::vector<std::shared_future<void>> Dispatcher::turns_for(const Command& command) {
  std::vector<std::shared_future<void>> turns;
  const auto wait_for = [&](WorkerPool& pool) {
    if (&pool == &pool_for(command)) return;  // It keeps its own order there.
    // The future is invalid when the pool took no marker, and waiting on it would be undefined.
    if (std::shared_future<void> turn = turn_of(pool); turn.valid()) turns.push_back(turn);
  };
  if (command.mode == Mode::serial) wait_for(sync_);
  for (const std::string_view queue : command.reads) {
    if (queue == every_queue || queue == library_queues) {
      wait_for(sync_);
      for (const auto& [lane, pool] : lanes_) {
        // Waits for the lane alone, so a call still busy with its before_turn does not hold up a
        // switch or a quit. A lane that is named by itself goes through turn_through below
        // instead.
        if (queue == every_queue || library_lanes_.contains(lane)) wait_for(*pool);
      }
    } else if (WorkerPool* ahead = queue == sync_queue ? nullptr : ahead_of(queue)) {
      // What reads a lane reads the calls that still wait before their turn in it too.
      if (std::shared_future<void> turn = turn_through(*ahead, *lanes_.at(queue)); turn.valid())
        turns.push_back(turn);
    } else {
      wait_for(queue == sync_queue ? sync_ : *lanes_.at(queue));
    }
  }
  return turns;
}

// The marker takes the same two steps as a call with a before_turn: first through the ahead pool,
// then into the lane. If call A is still in its before_turn, the marker enters the lane behind A
// and is reached only once A has run.
std::shared_future<void> Dispatcher::turn_through(WorkerPool& ahead, WorkerPool& lane) {
  auto reached = std::make_shared<std::promise<void>>();
  std::shared_future<void> turn = reached->get_future().share();
  const bool queued = ahead.submit([&lane, reached] {
    // If the lane takes no more tasks, the marker is set at once, or its reader would wait for
    // ever.
    if (!lane.submit([reached] { reached->set_value(); })) reached->set_value();
  });
  if (!queued) return {};
  return turn;
}

WorkerPool* Dispatcher::ahead_of(std::string_view lane) const {
  const auto found = ahead_.find(lane);
  return found != ahead_.end() ? found->second.get() : nullptr;
}

std::shared_future<void> Dispatcher::turn_of(WorkerPool& pool) {
  auto reached = std::make_shared<std::promise<void>>();
  std::shared_future<void> turn = reached->get_future().share();
  // Without a thread there is nothing left to wait for.
  if (!pool.submit([reached] { reached->set_value(); })) return {};
  return turn;
}

// Runs behind the sync commands queued so far, but does not wait for the lanes or the async calls.
void Dispatcher::after_calls(Task task) {
  if (!sync_.submit(std::move(task))) log_line("a step after the waiting commands was dropped");
}

WorkerPool& Dispatcher::pool_for(const Command& command) {
  switch (command.mode) {
    case Mode::sync: return sync_;
    case Mode::urgent: return urgent_;
    // The constructor made a pool for the lane of every serial command, so the lookup finds one.
    case Mode::serial: return *lanes_.at(lane_of(command));
    case Mode::async: break;
  }
  return async_;
}

Answer Dispatcher::run_for_library(const Command& command, const json::Value& call) {
  if (command.binding == Binding::any_library) return run(command, call["args"]);
  // A call that names none is bound to none, and so may only answer that there is none open.
  const LibraryBinding binding(call["library"].as_u64().value_or(0));
  // The binding must outlive the run, and it is asked only afterwards: a refusal replaces whatever
  // the command answered, be it a value or an error.
  Answer answer = run(command, call["args"]);
  return binding.refused() ? library_changed() : std::move(answer);
}

// Stops every exception here, so that the task goes on to send its reply and the caller gets an
// answer even when a command throws.
Answer Dispatcher::run(const Command& command, const json::Value& arguments) {
  try {
    return command.run(command, app_, arguments);
  } catch (const std::exception& exception) {
    log_line("panic in {}: {}", command.name, exception.what());
  } catch (...) {
    log_line("panic in {}", command.name);
  }
  const json::Object error{{"code", "panic"},
                           {"message", "Something went wrong in Vorlen. Try again."}};
  return fail(command.rejection(error, Failure::defect(ErrorCode::panic)));
}

}  // namespace vorlen::bridge
