/*
 * Sends JSON calls to a dispatcher and checks both what is answered and what must wait. The stub
 * commands return fixed numbers, fail, or block on a gate kept in the app's state; the fixture's
 * table gives them modes, lanes and the queues they read. A typical test blocks one queue, sends
 * more calls, uses a short timed wait to see which stay unanswered, then opens the gate. Where a
 * call must not be held up, `get()` is called with the gate still shut, so a wrong order shows as
 * a hang.
 */
#include "native/bridge/dispatcher.h"

#include <fmt/core.h>
#include <gmock/gmock.h>

#include <future>
#include <latch>

#include "base/scope_exit.h"
#include "native/bridge/reporting.h"
#include "testing/driver.h"
#include "testing/temp_dir.h"

namespace vorlen::bridge {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Trouble {
  ErrorClass error_class = {};
};
JSON_RECORD(Trouble, error_class);

Failure classify(const Trouble& trouble) {
  return {trouble.error_class, ErrorCode::io};
}

// Opens once and for good: `count_down` releases whoever waits, and a later `wait` returns at
// once. Lower it only once, as a latch may not go below zero.
struct Gate : std::latch {
  Gate() : std::latch(1) {}
};
// Commands get their gate from the app's state by its type, so each gate that a test opens
// separately needs a type of its own.
struct LaneGate : Gate {};
struct OwnLaneGate : Gate {};
struct LibraryLaneGate : Gate {};

Result<void, Trouble> troubled(ErrorClass error_class) {
  return fail(Trouble{error_class});
}
// Its error is a bare string: the answer carries no class or event id, and the reporter hears
// nothing of it.
Result<void, Plain<std::string>> plain() {
  return fail(Plain<std::string>{"bare"});
}
void panics() {
  throw std::logic_error("a defect");
}
void slow(Gate& gate) {
  gate.wait();
}
void held_in_lane(LaneGate& gate) {
  gate.wait();
}
void held_alone(OwnLaneGate& gate) {
  gate.wait();
}
int quick() {
  return 1;
}
int behind_in_lane() {
  return 2;
}
int in_a_lane_of_its_own() {
  return 3;
}
int reads_the_queues() {
  return 4;
}
int sees_everything() {
  return 5;
}
void held_in_library_lane(LibraryLaneGate& gate) {
  gate.wait();
}
int leaves_the_library() {
  return 6;
}
// What its look before its turn handed in.
int waits_before_its_turn() {
  // The cast needs exactly the type that the step before the turn stored, here int; -1 would show
  // that nothing was handed in.
  const std::any* handed = handed_in();
  return handed ? std::any_cast<int>(*handed) : -1;
}
int reads_the_waiting_lane() {
  return 8;
}
int add(App&, int first, const std::optional<int>& second) {
  return first + second.value_or(0);
}

struct Reports final : reported::FailureReporter {
  std::vector<std::string> seen;

  void command_failed(std::string_view command, ErrorCode) override {
    seen.push_back("failed " + std::string(command));
  }
  reported::EventId command_defect(std::string_view command, ErrorCode) override {
    seen.push_back("defect " + std::string(command));
    return "e1";
  }
  // Reached by a panic in a job, not in a command, which comes in as a defect; `value()` throws if
  // no job is named.
  void panicked(std::optional<JobKind> job, bool) override {
    seen.emplace_back(name_of(job.value()));
  }
};

class Dispatching : public ::testing::Test {
 protected:
  // Static, so that a test can build a second table and try bad bindings on it while the
  // dispatcher keeps its own. The commands come first because `share_lane` and `reads` refuse
  // names they do not know, and the shared lane must exist before a reader names it.
  static CommandTable commands() {
    CommandTable table;
    COMMAND(table, sync, troubled, "class");
    COMMAND(table, async, plain);
    COMMAND(table, sync, panics);
    COMMAND(table, sync, slow);
    COMMAND(table, sync, quick);
    COMMAND(table, urgent, add, "first", "second");
    COMMAND(table, serial, held_in_lane);
    COMMAND(table, serial, behind_in_lane);
    COMMAND(table, serial, in_a_lane_of_its_own);
    COMMAND(table, serial, held_alone);
    COMMAND(table, async, reads_the_queues);
    COMMAND(table, urgent, sees_everything);
    LIBRARY_COMMAND(table, serial, held_in_library_lane);
    COMMAND(table, async, leaves_the_library);
    // Both now run on one thread in the order sent. A serial command left out here has a lane
    // under its own name.
    table.share_lane("shared", {"held_in_lane", "behind_in_lane"});
    table.reads({"reads_the_queues"}, {sync_queue, "shared"});
    table.reads({"sees_everything"}, {every_queue});
    table.reads({"leaves_the_library"}, {library_queues});
    return table;
  }

  std::future<std::string> send(std::string_view call) {
    std::promise<std::string> answer;
    std::future<std::string> answered = answer.get_future();
    // The reply owns the promise, which needs a move-only callable and `mutable`. A second reply
    // would throw in `set_value`, and a reply dropped unused breaks the promise, so `get()` throws
    // instead of waiting for ever.
    dispatcher.dispatch(call, [answer = std::move(answer)](const json::Value& value) mutable {
      answer.set_value(json::to_text(value));
    });
    return answered;
  }

  // Sends `held`, which waits on a lane for `gate`, and then `reader`, which must wait for it until
  // the gate opens and then answer `answer`.
  void expect_held_until(Gate& gate, std::string_view held, std::string_view reader,
                         std::string_view answer) {
    auto first = send(fmt::format(R"({{"invoke":"{}"}})", held));
    auto second = send(fmt::format(R"({{"invoke":"{}"}})", reader));
    // A slow machine cannot fail this check: before the gate opens no answer may come at all,
    // however long the wait.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << held << " still holds its lane";
    gate.count_down();
    EXPECT_EQ(first.get(), R"({"ok":null})");
    EXPECT_EQ(second.get(), answer);
  }

  // Declared before the dispatcher, which keeps a reference to it, and so destroyed after the
  // dispatcher and its threads.
  App app{App::Config()};
  Dispatcher dispatcher{app, commands()};
};

TEST_F(Dispatching, AFailureIsReportedOnceAndAPanicIsSurvived) {
  const std::string defect = R"({"invoke":"troubled","args":{"class":"defect"}})";
  // No reporter is installed yet, so even a defect gets a null `event_id`.
  EXPECT_EQ(send(defect).get(), R"({"error":{"error":{"error_class":"defect"},"event_id":null}})");

  const auto reports = std::make_shared<Reports>();
  reported::install(reports);
  const ScopeExit uninstall(reported::uninstall);
  EXPECT_THAT(send(R"({"invoke":"panics"})").get(), HasSubstr(R"("code":"panic")"));
  EXPECT_THAT(send(defect).get(), HasSubstr(R"("event_id":"e1")"));
  EXPECT_THAT(send(R"({"invoke":"troubled","args":{"class":"expected"}})").get(),
              HasSubstr(R"("event_id":null)"));
  EXPECT_EQ(send(R"({"invoke":"plain"})").get(), R"({"error":"bare"})");
  EXPECT_EQ(testing::must_fail(reported::catch_panic(JobKind::tile, panics)), ErrorCode::panic);
  // Four entries for six failures: the defect sent before the reporter was installed and the bare
  // string error are missing.
  EXPECT_THAT(reports->seen,
              ElementsAre("defect panics", "defect troubled", "failed troubled", "tile"));
}

TEST_F(Dispatching, AnUrgentCommandPassesASlowOne) {
  auto& gate = app.add_state<Gate>();
  auto blocked = send(R"({"invoke":"slow"})");
  // The gate is still shut, so this returns only if `add` does not queue behind `slow`. The
  // unknown key `other` is passed over and `second` is absent: 1 + 0 = 1.
  EXPECT_EQ(send(R"({"invoke":"add","args":{"first":1,"other":2}})").get(), R"({"ok":1})");
  gate.count_down();
  EXPECT_EQ(blocked.get(), R"({"ok":null})");
}

// As a decision comes after a phone-sync change that waits on the keyring.
TEST_F(Dispatching, ASerialCommandHoldsUpOnlyItsLane) {
  using std::chrono::milliseconds;
  auto& lane_gate = app.add_state<LaneGate>();
  auto& slow_gate = app.add_state<Gate>();
  auto held = send(R"({"invoke":"held_in_lane"})");
  auto quick = send(R"({"invoke":"quick"})");
  ASSERT_EQ(quick.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(quick.get(), R"({"ok":1})");
  EXPECT_EQ(send(R"({"invoke":"in_a_lane_of_its_own"})").get(), R"({"ok":3})");
  auto behind = send(R"({"invoke":"behind_in_lane"})");
  EXPECT_EQ(behind.wait_for(milliseconds(100)), std::future_status::timeout)
      << "it came after one of its lane that still runs";

  // The other way round, it waits for the sync commands that came before it.
  auto slow = send(R"({"invoke":"slow"})");
  // Its lane is free, so the only thing that can hold it is `slow`, sent just before on the sync
  // queue.
  auto after_slow = send(R"({"invoke":"in_a_lane_of_its_own"})");
  EXPECT_EQ(after_slow.wait_for(milliseconds(100)), std::future_status::timeout);
  lane_gate.count_down();
  EXPECT_EQ(held.get(), R"({"ok":null})");
  EXPECT_EQ(behind.get(), R"({"ok":2})");
  slow_gate.count_down();
  EXPECT_EQ(slow.get(), R"({"ok":null})");
  EXPECT_EQ(after_slow.get(), R"({"ok":3})");

  CommandTable table = commands();
  EXPECT_THROW(table.share_lane("shared", {"slow"}), std::logic_error) << "not serial";
  EXPECT_THROW(table.share_lane("shared", {"held_in_lanes"}), std::logic_error) << "misspelt";
}

// As a copy that reads the backup switch set just before it, on a lane that waits for the drive.
TEST_F(Dispatching, AReaderWaitsForWhatWasSentBeforeItToTheQueuesItReads) {
  using std::chrono::milliseconds;
  auto& lane_gate = app.add_state<LaneGate>();
  auto& slow_gate = app.add_state<Gate>();
  EXPECT_EQ(send(R"({"invoke":"reads_the_queues"})").get(), R"({"ok":4})") << "nothing before it";

  auto held = send(R"({"invoke":"held_in_lane"})");
  auto slow = send(R"({"invoke":"slow"})");
  // It waits for both calls sent before it. Once `slow` is done, only the lane can still hold it.
  auto reader = send(R"({"invoke":"reads_the_queues"})");
  auto later = send(R"({"invoke":"behind_in_lane"})");
  EXPECT_EQ(reader.wait_for(milliseconds(100)), std::future_status::timeout);
  slow_gate.count_down();
  EXPECT_EQ(slow.get(), R"({"ok":null})");
  EXPECT_EQ(reader.wait_for(milliseconds(100)), std::future_status::timeout)
      << "the lane still holds a call sent before it";
  lane_gate.count_down();
  EXPECT_EQ(reader.get(), R"({"ok":4})");
  EXPECT_EQ(held.get(), R"({"ok":null})");
  EXPECT_EQ(later.get(), R"({"ok":2})");

  CommandTable table = commands();
  EXPECT_THROW(table.reads({"reads_the_queues"}, {"no such lane"}), std::logic_error);
  EXPECT_THROW(table.reads({"quick"}, {"shared"}), std::logic_error)
      << "the command thread would wait on a lane";
  EXPECT_THROW(table.reads({"unknown"}, {sync_queue}), std::logic_error);
}

// As the quit, which must let every change sent before it land before the application ends.
TEST_F(Dispatching, AReaderOfEveryQueueWaitsForTheSyncQueueAndEachLane) {
  using std::chrono::milliseconds;
  auto& lane_gate = app.add_state<LaneGate>();
  auto& slow_gate = app.add_state<Gate>();
  auto& own_lane_gate = app.add_state<OwnLaneGate>();
  auto held = send(R"({"invoke":"held_in_lane"})");
  auto slow = send(R"({"invoke":"slow"})");
  auto everything = send(R"({"invoke":"sees_everything"})");
  // The lane is emptied first, so that the next wait shows the sync queue alone holding the
  // reader.
  lane_gate.count_down();
  EXPECT_EQ(held.get(), R"({"ok":null})");
  EXPECT_EQ(everything.wait_for(milliseconds(100)), std::future_status::timeout)
      << "the sync queue still holds a call sent before it";
  slow_gate.count_down();
  EXPECT_EQ(slow.get(), R"({"ok":null})");
  EXPECT_EQ(everything.get(), R"({"ok":5})");

  expect_held_until(own_lane_gate, "held_alone", "sees_everything", R"({"ok":5})");

  CommandTable table = commands();
  EXPECT_THROW(table.reads({"quick"}, {every_queue}), std::logic_error)
      << "the command thread would wait on the lanes";
}

// As a switch of library, which lets what was sent to the library land on it first, but does not
// wait for an application setting that waits on its drive.
TEST_F(Dispatching, AReaderOfTheLibrarysQueuesPassesTheOtherLanes) {
  auto& own_lane_gate = app.add_state<OwnLaneGate>();
  auto& library_lane_gate = app.add_state<LibraryLaneGate>();
  auto alone = send(R"({"invoke":"held_alone"})");
  // `held_alone` still blocks its lane, but that lane holds no library command, so
  // `library_queues` leaves it out and this call is answered.
  EXPECT_EQ(send(R"({"invoke":"leaves_the_library"})").get(), R"({"ok":6})");
  expect_held_until(library_lane_gate, "held_in_library_lane", "leaves_the_library", R"({"ok":6})");
  own_lane_gate.count_down();
  EXPECT_EQ(alone.get(), R"({"ok":null})");
}

// A misspelt name would otherwise lose its text without a word.
TEST_F(Dispatching, BindingsCarryDocCommentsAndRefuseOnesThatNameNothing) {
  CommandTable table = commands();
  table.document("add", "Adds.");
  table.document_type("Trouble", "What went wrong.");
  const std::string bindings = table.typescript();
  EXPECT_THAT(bindings, HasSubstr("  /** Adds. */\n  add: {"));
  EXPECT_THAT(bindings, HasSubstr("/** What went wrong. */\nexport type Trouble = "));

  CommandTable no_command = commands();
  // `document` accepts the unknown name; the check comes in `typescript()`. Each mistake has its
  // own table so that one cannot hide the other.
  no_command.document("ad", "Adds.");
  EXPECT_THROW((void)no_command.typescript(), std::logic_error);
  CommandTable no_type = commands();
  no_type.document_type("Trubble", "What went wrong.");
  EXPECT_THROW((void)no_type.typescript(), std::logic_error);
}

TEST(Driver, RefusesBadCallsAndLivesOn) {
  const testing::TempDir home;
  testing::Driver app(home.path());
  // A cut-off object, an array and a name that is no string: none gives a call that could be
  // answered, and the application must keep running for the calls below.
  for (const std::string_view line : {"{", "[]", R"({"invoke":7})"}) {
    app.send_line(line);
    EXPECT_FALSE(app.await(0)) << line;
  }
  EXPECT_EQ(app.error("Quit_reply"), "command Quit_reply not found");
  EXPECT_EQ(app.error("plugin:window|close"), "command plugin:window|close not found");
  EXPECT_EQ(
      app.error("quit_reply", "[]"),
      "invalid args `request` for command `quit_reply`: command quit_reply missing required key "
      "request");
  EXPECT_EQ(
      app.error("quit_reply", R"({"request":-1})"),
      "invalid args `request` for command `quit_reply`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(app.ok("quit_reply", R"({"request":1,"decision":"quit"})"), false);
  EXPECT_EQ(app.quit(), 0);
}

// A call of a lane that waits before its turn, as on a keyring that asks to be unlocked, holds up
// the readers of its lane, but not a switch of library, which waits for the lane alone; what it
// waited for is handed in to the call.
TEST(DispatchingAhead, ACallThatWaitsBeforeItsTurnHoldsUpTheReadersOfItsLaneButNotASwitch) {
  // Declared first so that it outlives the dispatcher, whose thread waits on it through the
  // reference that the step captures.
  Gate before;
  CommandTable table;
  LIBRARY_COMMAND(table, serial, waits_before_its_turn);
  COMMAND(table, async, reads_the_waiting_lane);
  COMMAND(table, async, leaves_the_library);
  // Runs before the call's turn, not on the lane itself; the 7 it returns reaches the command
  // through `handed_in`.
  table.before_turn("waits_before_its_turn", [&before](App&) {
    before.wait();
    return std::any(7);
  });
  table.reads({"reads_the_waiting_lane"}, {"waits_before_its_turn"});
  table.reads({"leaves_the_library"}, {library_queues});
  App app{App::Config()};
  Dispatcher dispatcher{app, std::move(table)};
  const auto send = [&](std::string_view command) {
    // Shared, since the future is taken only after the dispatch: the reply may have set its value
    // by then, and the promise must still be there.
    auto answer = std::make_shared<std::promise<std::string>>();
    dispatcher.dispatch(
        fmt::format(R"({{"invoke":"{}"}})", command),
        [answer](const json::Value& value) { answer->set_value(json::to_text(value)); });
    return answer->get_future();
  };

  auto waiting = send("waits_before_its_turn");
  auto reader = send("reads_the_waiting_lane");
  auto left = send("leaves_the_library");
  // Answers while the step still waits: `library_queues` counts the lane's own turns, and the
  // waiting call has not reached the lane.
  EXPECT_EQ(left.get(), R"({"ok":6})");
  // A reader that names the lane also waits for calls that have not reached it yet.
  EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  before.count_down();
  EXPECT_EQ(waiting.get(), R"({"ok":7})");
  EXPECT_EQ(reader.get(), R"({"ok":8})");
}

}  // namespace
}  // namespace vorlen::bridge
