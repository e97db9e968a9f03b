/*
 * Writes what the application asks of its window and desktop as lines on standard output, and
 * answers its pickers from a queue. A picker blocks in pick_file until an answer is queued or the
 * picks are ended.
 */
#include "testing/driver/scripted_platform.h"

#include <cstdio>

namespace vorlen::driver {

void write_line(const json::Value& message) {
  // The newline goes out in the same write as the text, so that lines from several threads do not
  // mix.
  const std::string line = json::to_text(message) + '\n';
  (void)std::fwrite(line.data(), 1, line.size(), stdout);
  (void)std::fflush(stdout);
}

void ScriptedPlatform::queue_pick(std::optional<Path> path) {
  picks_.lock()->answers.push_back(std::move(path));
  picks_changed_.notify_all();
}

void ScriptedPlatform::end_picks() {
  picks_.lock()->ended = true;
  picks_changed_.notify_all();
}

void ScriptedPlatform::send_event(std::string_view name, const json::Value& payload) {
  write_line(json::Object{{"event", name}, {"payload", payload}});
}

void ScriptedPlatform::exit(platform::Exit how) {
  (void)hand_over("exit", how == platform::Exit::restart ? "restart" : "quit");
  if (how == platform::Exit::restart && restart_) restart_();
}

platform::Picked ScriptedPlatform::pick_file() {
  auto picks = picks_.lock();
  picks.wait(picks_changed_, [&] { return picks->ended || !picks->answers.empty(); });
  // Answers queued before the end are still handed out, in order; only an empty queue cancels.
  if (picks->answers.empty()) return std::nullopt;
  std::optional<Path> answer = std::move(picks->answers.front());
  picks->answers.pop_front();
  return answer;
}

IoResult<void> ScriptedPlatform::hand_over(std::string_view action, std::string_view target) {
  send_event("desktop", json::Object{{"action", action}, {"target", target}});
  return {};
}

}  // namespace vorlen::driver
