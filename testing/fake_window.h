#pragma once

#include "base/guarded.h"
#include "native/platform/window.h"

namespace vorlen::testing {

// A window that writes down what it is told, for tests of the shell that run in this process.
class FakeWindow final : public platform::Window {
 public:
  // What has happened since the last call, once there are at least `count` entries.
  std::vector<std::string> take(std::size_t count = 0) {
    auto log = log_.lock();
    log.wait_for(changed_, std::chrono::minutes(1), [&] { return log->size() >= count; });
    return std::exchange(*log, {});
  }
  void answer(bool go_on) { answered_.copy()(go_on); }
  // What the latest question said.
  std::string message() { return message_.copy(); }

  void present() override {}
  void present_for(const std::string&) override {}
  void set_appearance(platform::Appearance) override {}
  void send_event(std::string_view, const json::Value& payload) override {
    note(json::to_text(payload));
  }
  void ask(platform::Question question, std::function<void(bool)> answered) override {
    answered_.exchange(std::move(answered));
    message_.exchange(std::move(question.message));
    note(question.title);
  }
  json::Value query(std::string_view, const json::Value&) override { return nullptr; }
  void exit(platform::Exit) override { note("exit"); }

 private:
  void note(std::string entry) {
    const auto log = log_.lock();
    log->push_back(std::move(entry));
    changed_.notify_all();
  }

  Guarded<std::vector<std::string>> log_;
  std::condition_variable changed_;
  Guarded<std::function<void(bool)>> answered_;
  Guarded<std::string> message_;
};

}  // namespace vorlen::testing
