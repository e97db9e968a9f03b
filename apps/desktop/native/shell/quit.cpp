/*
 * Runs the quit as a small state machine: idle, asked, prompting, fallback, approved. Quit
 * requests, answers and timers all go through advance, which changes the guarded stage under the
 * lock and acts on the new stage after releasing it. The usual path asks the interface, and falls
 * back to a native dialog if it stays silent. A session that is ending adds a callback and a
 * deadline of its own to the same question.
 */
#include "native/shell/quit.h"

#include "base/log.h"
#include "native/bridge/held_events.h"
#include "native/bridge/reporting.h"
#include "native/handoff/jobs/job_table.h"
#include "native/import/jobs/import_jobs.h"
#include "native/library/catalog_state.h"
#include "native/platform/window.h"
#include "native/telemetry/capture.h"

namespace vorlen::quit {
namespace {

// Counted from the moment the interface is asked, and it matters only while the stage is still
// `asked`: an interface that answers `prompt` in time may leave its prompt open for longer.
constexpr std::chrono::seconds time_to_answer(6);
constexpr std::chrono::seconds termination_deadline(10);

using telemetry::UnsavedDecisionAction;

void report_notice(UnsavedDecisionAction action) {
  telemetry::capture_host_if_enabled(
      telemetry::events::unsaved_decision_notice(action, telemetry::UnsavedDecisionSurface::quit));
}

// False tells the interface that its answer came too late or did not fit the stage, and that
// nothing changed.
bool quit_reply(QuitState& state, std::uint32_t request, QuitReply decision) {
  return state.reply(request, decision);
}

// The interface would have said more; what is known here is whether photos are going to the Trash,
// whether photos are being copied off a card or folder, and whether a hand-off is writing: every
// job that the quit stops is named.
std::string fallback_message(const App& app) {
  // A state that was not added comes back as null, and its sentence is then left out of the
  // message.
  auto* const catalog = app.try_state<library::CatalogState>();
  auto* const imports = app.try_state<import_ipc::ImportJobs>();
  auto* const handoffs = app.try_state<handoff::HandoffJobs>();
  std::string message = "Vorlen could not check whether all decisions were saved.";
  if (catalog && catalog->trashes().any()) {
    message +=
        " Photos are still going to the Trash: quitting now stops the move once the photo "
        "in hand has gone, and the others stay in the library.";
  }
  if (imports && imports->is_copying()) {
    message +=
        " Photos are still being copied: quitting now stops the copy, which goes on once "
        "you choose Resume when Vorlen opens again. Until then, keep the card or folder as "
        "it is: it holds the only copy of the rest.";
  }
  if (handoffs && handoffs->any_live()) {
    message +=
        " A hand-off is still under way: quitting now stops it, and it goes on once you "
        "choose Resume when Vorlen opens again. The files it has written stay where they are.";
  }
  return message + " Quitting now may lose unsaved decisions.";
}

}  // namespace

bool QuitState::Guard::enter(Stage next) {
  // Only these two stages put a new question. Prompting keeps the number, so an interface that
  // answered `prompt` to request 1 sends the user's decision under 1 too.
  if (next == Stage::asked || next == Stage::fallback) ++request;
  stage = next;
  return true;
}

// Asking again pushes the quit onward: it is ignored while the interface has yet to answer,
// replaces an open prompt with the native dialog, and with the dialog already up approves the
// quit.
void QuitState::request() {
  advance([](Guard& guard) {
    switch (guard.stage) {
      case Stage::idle: return guard.enter(Stage::asked);
      case Stage::asked: return false;
      case Stage::prompting: return guard.enter(Stage::fallback);
      default: return guard.enter(Stage::approved);
    }
  });
}

void QuitState::request_termination(std::function<void(bool quitting)> decided) {
  std::uint32_t termination = 0;
  {
    const auto guard = guard_.lock();
    // One callback is held at a time, so a second termination changes nothing while the first
    // still waits.
    if (guard->termination_decided) return;
    guard->termination_decided = std::move(decided);
    termination = ++guard->termination;
  }
  // Timers are not cancelled, so this one checks that its own termination still waits. If
  // termination 1 was declined and 2 is waiting, the timer of 1 finds another number and leaves 2
  // its full ten seconds.
  after(termination_deadline, [termination](Guard& guard) {
    return guard.termination == termination && guard.termination_decided &&
           guard.enter(Stage::approved);
  });
  // The lock was released above, since this takes it again. A termination counts as asking again,
  // so it approves the quit at once if the dialog is already up.
  request();
}

bool QuitState::reply(std::uint32_t request, QuitReply decision) {
  return advance([&](Guard& guard) {
    const Stage stage = guard.stage;
    // The number alone is not enough, because it stays the same after the question is settled: a
    // second answer to request 1 is refused by its stage.
    if (request != guard.request || stage == Stage::idle || stage == Stage::approved) return false;
    switch (decision) {
      // Leaving `asked` disarms the answer timer. `prompt` is taken from that stage alone, so it
      // cannot bring a prompt back once the dialog has taken over.
      case QuitReply::prompt: return stage == Stage::asked && guard.enter(Stage::prompting);
      case QuitReply::fallback: return stage != Stage::fallback && guard.enter(Stage::fallback);
      case QuitReply::keep_open: return guard.enter(Stage::idle);
      default: return guard.enter(Stage::approved);
    }
  });
}

// This does not go through advance, so no exit is requested here: the caller does that, and can
// choose a restart instead.
void QuitState::approve() {
  guard_.lock()->enter(Stage::approved);
}

// `change` runs with the lock held, so it must not call back into this class, and it must leave
// the guard alone when it answers false, as nothing is then acted on.
bool QuitState::advance(const std::function<bool(Guard&)>& change) {
  Guard now;
  {
    const auto guard = guard_.lock();
    if (!change(*guard)) return false;
    // What follows works from this copy, because the callback, the window or a timer may call
    // reply or advance, which need the lock.
    now = {guard->stage, guard->request};
    if (now.stage == Stage::idle || now.stage == Stage::approved) {
      // Both settled stages take the callback out of the guard, so it is called once: with false
      // for idle, with true for approved.
      now.termination_decided = std::exchange(guard->termination_decided, nullptr);
    }
  }
  // The session hears the decision before the exit is requested.
  if (now.termination_decided) now.termination_decided(now.stage == Stage::approved);
  if (now.stage == Stage::asked) ask_interface(now.request);
  if (now.stage == Stage::fallback) show_fallback(now.request);
  if (now.stage == Stage::approved) app_.platform().window->exit(platform::Exit::quit);
  return true;
}

void QuitState::ask_interface(std::uint32_t request) {
  app_.platform().window->present();
  // A page that is reloading hears it once it is back, well before the fallback.
  app_.state<bridge::HeldEvents>().send(bridge::Listener::quit, QuitRequested{request, false});
  // The number matters as well as the stage: if request 1 was declined and request 2 asked within
  // six seconds, the timer of 1 must not cut 2 short.
  after(time_to_answer, [request](Guard& guard) {
    return guard.stage == Stage::asked && guard.request == request && guard.enter(Stage::fallback);
  });
}

void QuitState::show_fallback(std::uint32_t request) {
  // The interface learns that the dialog has taken over, under the new number, so an answer to the
  // earlier question is now refused.
  app_.state<bridge::HeldEvents>().send(bridge::Listener::quit, QuitRequested{request, true});
  report_notice(UnsavedDecisionAction::shown);
  app_.platform().window->ask({.title = "Quit Vorlen?",
                               .message = fallback_message(app_),
                               .stay = "Keep Vorlen open",
                               .go_on = "Quit anyway"},
                              [this, request](bool quit_anyway) {
                                report_notice(quit_anyway ? UnsavedDecisionAction::quit_anyway
                                                          : UnsavedDecisionAction::kept_open);
                                reply(request,
                                      quit_anyway ? QuitReply::quit : QuitReply::keep_open);
                              });
}

// Sleeps on a detached thread and then offers `change` to advance. The thread keeps `this`, so the
// QuitState must outlive its timers, and each `change` must check for itself that it still
// applies.
void QuitState::after(Duration delay, std::function<bool(Guard&)> change) {
  const auto started = reported::spawn_detached("quit-timer", std::nullopt,
                                                [this, delay, change = std::move(change)] {
                                                  app_.clock().sleep_for(delay);
                                                  advance(change);
                                                });
  if (!started) log_line("the quit timer could not be started: {}", started.error().message);
}

void add_commands(bridge::CommandTable& table) {
  COMMAND(table, urgent, quit_reply, "request", "decision");
  // The quit that it approves ends the application, so every change sent before it lands first.
  table.reads({"quit_reply"}, {bridge::every_queue});
  table.document("quit_reply",
                 "The interface's answer to `quit-requested`, under that request's number. It "
                 "starts no catalog operation and writes nothing.");
  table.add_event<QuitRequested>();
}

}  // namespace vorlen::quit
