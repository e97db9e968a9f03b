/*
 * Drives QuitState through a fake window and a clock that moves on command, so six and ten seconds
 * pass at once. Each test starts its own Shell, makes requests and answers, and reads what reached
 * the window in order: events as JSON, the dialog as its title, and the exit. Timers still run on
 * their own threads, so a test that waits for one passes take the number of entries it expects.
 */
#include "native/shell/quit.h"

#include <gmock/gmock.h>

#include <atomic>
#include <deque>
#include <future>

#include "import/jobs/register.h"
#include "native/bridge/held_events.h"
#include "native/handoff/jobs/job_table.h"
#include "native/import/jobs/core_errors.h"
#include "native/import/jobs/import_jobs.h"
#include "native/library/catalog_state.h"
#include "testing/fake_window.h"
#include "testing/import_rig.h"

namespace vorlen::quit {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A sleeper wakes once the test says that so much time has passed.
class HeldClock final : public Clock {
 public:
  // Sets the time that has passed and does not add to it. After pass(6s) a six-second sleeper
  // wakes and a ten-second one sleeps on; a six-second sleep begun later returns at once.
  void pass(Duration duration) {
    *passed_.lock() = duration;
    changed_.notify_all();
  }
  Instant now() const override { return {}; }
  std::int64_t unix_millis() const override { return 0; }
  void sleep_for(Duration duration) const override {
    auto passed = passed_.lock();
    // The condition is checked before waiting, so a timer thread that gets here after pass was
    // called does not miss it.
    passed.wait(changed_, [&] { return *passed >= duration; });
  }

 private:
  Guarded<Duration> passed_;
  mutable std::condition_variable changed_;
};

// With a page that listens, unless it reloads.
struct Shell {
  Shell() { app.add_state<bridge::HeldEvents>(app).listen(bridge::Listener::quit); }

  HeldClock clock;
  std::shared_ptr<testing::FakeWindow> window = std::make_shared<testing::FakeWindow>();
  // The members are made in the order they stand, so the clock and window exist before the app
  // that points to them, and the app before `quit`.
  App app{{.platform = {.window = window}, .clock = &clock}};
  QuitState quit{app};

  // Like the real one it lives until the process ends, since its timers do; held from here, it is
  // not taken for a leak.
  static Shell& start() {
    // A deque does not move its elements when it grows at the end, so the references held by
    // earlier tests' timers stay valid. The deque itself is not deleted.
    static auto* const shells = new std::deque<Shell>;
    return shells->emplace_back();
  }
};

TEST(Quit, TheInterfaceDecidesAndStaleAnswersDoNothing) {
  auto& [clock, window, app, quit] = Shell::start();
  quit.request();
  // The second request finds the stage `asked` and changes nothing, hence the single event below.
  quit.request();
  EXPECT_THAT(window->take(), ElementsAre(R"({"request":1,"native":false})"));
  EXPECT_TRUE(quit.reply(1, QuitReply::keep_open));
  // The number still matches, but the question was settled by the answer before.
  EXPECT_FALSE(quit.reply(1, QuitReply::quit));
  quit.request();
  // Request 2 is open now, so an answer under 1 is stale.
  EXPECT_FALSE(quit.reply(1, QuitReply::quit));
  EXPECT_TRUE(quit.reply(2, QuitReply::quit));
  EXPECT_THAT(window->take(), ElementsAre(R"({"request":2,"native":false})", "exit"));
}

TEST(Quit, APageThatReloadsIsAskedOnceItListensAgain) {
  auto& [clock, window, app, quit] = Shell::start();
  auto& held = app.state<bridge::HeldEvents>();
  // hold() returns a function, which is called straight away. From then on the quit event is kept
  // back until the page listens again.
  held.hold()();
  quit.request();
  EXPECT_TRUE(window->take().empty());
  held.listen(bridge::Listener::quit);
  EXPECT_THAT(window->take(), ElementsAre(R"({"request":1,"native":false})"));
  EXPECT_TRUE(quit.reply(1, QuitReply::quit));
  EXPECT_THAT(window->take(), ElementsAre("exit"));
}

TEST(Quit, ASilentInterfaceLeadsToTheDialog) {
  auto& [clock, window, app, quit] = Shell::start();
  quit.request();
  window->take();
  clock.pass(6s);
  // The dialog is a new question, so it carries number 2.
  EXPECT_THAT(window->take(2), ElementsAre(R"({"request":2,"native":true})", "Quit Vorlen?"));
  // The first is refused for its old number, the second because the dialog is already up.
  EXPECT_FALSE(quit.reply(1, QuitReply::prompt));
  EXPECT_FALSE(quit.reply(2, QuitReply::fallback));
  window->answer(true);
  EXPECT_THAT(window->take(), ElementsAre("exit"));
}

// Only the native side can say so once the page has stopped answering.
TEST(Quit, TheDialogSaysWhenPhotosAreStillGoingToTheTrash) {
  auto& [clock, window, app, quit] = Shell::start();
  auto& catalog = app.add_state<library::CatalogState>(clock);
  quit.request();
  clock.pass(6s);
  // Three entries: the event of request 1, the event of request 2, and the dialog's title. Waiting
  // for the last makes sure that the message is there to read.
  window->take(3);
  EXPECT_THAT(window->message(), Not(HasSubstr("Trash")));
  window->answer(false);

  // A move counts as under way while this object lives, so it has to stay in scope until the
  // message is read.
  const library::TrashesUnderWay::Move move(catalog.trashes());
  // The clock still stands at six seconds, so this question's timer runs out at once and the
  // dialog follows without another pass.
  quit.request();
  window->take(3);
  EXPECT_THAT(window->message(), HasSubstr("Photos are still going to the Trash"));
  EXPECT_THAT(window->message(), HasSubstr("stops the move once the photo in hand has gone"));
}

// A card that is being copied may hold the only copy of what is left, and only the native side
// can say so once the page has stopped answering; whatever else the quit stops is named beside it.
TEST(Quit, TheDialogNamesACopyAndAHandOffUnderWay) {
  auto& [clock, window, app, quit] = Shell::start();
  auto& imports = app.add_state<import_ipc::ImportJobs>();
  const auto rig = std::make_shared<testing::ImportRig>();
  std::promise<void> told;
  // Stands in for the real copy: it reports progress from a card, signals the test, and then stays
  // busy until it is cancelled, or for a minute at most.
  const auto copy = [&](import::ImportEnv&, const import::PreparedImport&,
                        const CancellationToken& cancel, const import::ProgressSink& sink) {
    import::ImportProgress progress;
    progress.counts.card = true;
    sink(progress);
    told.set_value();
    cancel.wait_for(std::chrono::minutes(1));
    return import::ImportResult<import::ImportSummary>(import::ImportSummary{import::Cancelled()});
  };
  const auto prepare = [&]() -> BoundaryResult<import_ipc::PreparedStart> {
    const import::PreparedImport prepared = rig->prepared({});
    return import_ipc::PreparedStart{TRY(import_ipc::in_catalog(*rig,
                                                                [&](sqlite::Connection& db) {
                                                                  return import::register_job(
                                                                      db, prepared, "job", "1.0");
                                                                })),
                                     {},
                                     copy};
  };
  ASSERT_TRUE(imports.start_with({rig, {}}, "job", prepare));
  // The quit must not be asked before the copy has reported progress, or the dialog could be built
  // too early to name it.
  told.get_future().wait();
  // A hand-off beside it is named too, and the copy's warning stays.
  auto& handoffs = app.add_state<handoff::HandoffJobs>();
  ASSERT_TRUE(handoffs.begin_run("handoff", 1, {}));

  quit.request();
  clock.pass(6s);
  window->take(3);
  EXPECT_THAT(window->message(), HasSubstr("Photos are still being copied"));
  EXPECT_THAT(window->message(), HasSubstr("keep the card or folder as it is"));
  EXPECT_THAT(window->message(), HasSubstr("A hand-off is still under way"));
  window->answer(false);
  ASSERT_TRUE(imports.cancel(*imports.running_id()));
  // The copy refers to locals of this test, so its thread has to end before they go out of scope.
  imports.wait_for_threads();
}

TEST(Quit, AskingAgainGetsPastAPromptAndThenPastTheDialog) {
  auto& [clock, window, app, quit] = Shell::start();
  quit.request();
  EXPECT_TRUE(quit.reply(1, QuitReply::prompt));
  window->take();
  quit.request();
  // Each request moves one stage on: from the prompt to the dialog as request 2, then from the
  // dialog to the exit. It all happens on this thread, so no count is passed to take.
  quit.request();
  EXPECT_THAT(window->take(),
              ElementsAre(R"({"request":2,"native":true})", "Quit Vorlen?", "exit"));
}

TEST(Quit, ALogoutCanBeDeclinedButWaitsTenSecondsAtMost) {
  auto& [clock, window, app, quit] = Shell::start();
  // Guarded because the second decision arrives on a timer's thread.
  Guarded<std::vector<bool>> decided;
  const auto hear = [&](bool quitting) { decided.lock()->push_back(quitting); };
  quit.request_termination(hear);
  EXPECT_TRUE(quit.reply(1, QuitReply::keep_open));
  EXPECT_THAT(decided.copy(), ElementsAre(false)) << "the session is told to wait on";

  quit.request_termination(hear);
  // The prompt keeps the six-second timer from opening the dialog, so the ten-second deadline
  // alone can end this wait.
  EXPECT_TRUE(quit.reply(2, QuitReply::prompt));
  window->take();
  // This wakes the timers of both terminations. That of the first carries number 1 and does
  // nothing; that of the second approves the quit.
  clock.pass(10s);
  EXPECT_THAT(window->take(1), ElementsAre("exit"));
  // The callback runs before the exit is requested, so once the exit has been seen the decision
  // has been recorded.
  EXPECT_THAT(decided.copy(), ElementsAre(false, true));
}

}  // namespace
}  // namespace vorlen::quit
