#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <source_location>

#include "base/json/value.h"
#include "files/file.h"
#include "testing/must.h"

namespace vorlen::testing {

class LoopbackServer;

// JSON text as a value.
json::Value parse_json(std::string_view text);

// The build settings with which reports go to the loopback server.
inline json::Object collector_settings() {
  return {{"analytics_host", "events.vorlen.test"},
          {"analytics_key", "phc_" + std::string(44, 'k')},
          {"crash_dsn", "https://key@errors.vorlen.test/7"}};
}

// A running `vorlen-driver`: the whole application, as the interface sees it. Whatever does not
// come within a generous time throws, which fails the test.
//
//   TempDir home;
//   Driver app(home.path());
//   app.pick(home / "libraries");
//   app.ok("library_choose_folder");
//   EXPECT_EQ(app.ok("library_create", R"({"name": "T"})")["state"], "ready");
class Driver {
 public:
  using Answer = Result<json::Value, json::Value>;

  // A command's arguments: JSON text, or members.
  struct Args {
    Args() : value(json::Object()) {}
    Args(const char* text) : value(parse_json(text)) {}
    Args(const std::string& text) : value(parse_json(text)) {}
    Args(json::Object members) : value(std::move(members)) {}

    json::Value value;
  };

  struct Options {
    json::Object settings;                 // Build settings to override.
    std::vector<std::string> environment;  // "NAME=value"
    const LoopbackServer* server;          // Gets every request to the network.
    std::vector<std::string> arguments;    // Given to the driver as well.
    Path program;                          // A copy of the driver to run in place of the built one.
    Path error_log;  // Where its standard error is appended; the test's own when empty.
  };

  // The driver that the tests run.
  static Path built_program();

  // Starts it with `home` as the user's home folder; a second one there is the next launch.
  explicit Driver(const Path& home, const Options& options = {});
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;
  ~Driver();

  pid_t pid() const { return pid_; }
  // Where it keeps its settings and caches, under the default identifier.
  static Path data_folder(const Path& home);

  Answer invoke(std::string_view command, const Args& args = {});
  // The value of a command that must succeed.
  json::Value ok(std::string_view command, const Args& args = {},
                 std::source_location where = std::source_location::current());
  // The area's own error, such as {code, message}, of a command that must fail; or the bare text
  // with which its arguments were refused.
  json::Value error(std::string_view command, const Args& args = {},
                    std::source_location where = std::source_location::current());

  // {status, headers, bytes}; the body goes to `save` if that is given.
  json::Value fetch(std::string_view url, const Path& save = {});
  // Queues the next picker's answer; no path cancels it.
  void pick(const std::optional<Path>& path);
  // What a second launch with this link hands to the running one, as the desktop's handler of
  // our scheme would.
  void launch_with(std::string_view link);

  // For requests that overlap, or that have no method here. `send` adds the id and answers it,
  // and names the loaded library as the page would, unless the request names one.
  std::uint64_t send(json::Object request);
  Answer await(std::uint64_t id);
  // Whether the answer to `id` has come in already, while awaiting others; waits for nothing.
  bool has_answered(std::uint64_t id) const { return answers_.contains(id); }
  // Sends text as it is. What cannot be understood is answered under id 0.
  void send_line(std::string_view line);

  // The payload of the first event of that name that `matches`, received already or still to
  // come. It and the earlier events of that name are used up.
  json::Value next_event(std::string_view name,
                         const std::function<bool(const json::Value&)>& matches = nullptr);
  // Uses up the events of that name received so far.
  std::vector<json::Value> take_events(std::string_view name);

  // Quits in good order and answers the exit status.
  int quit();
  // The same, but the quit comes while the calls under way still wait: what the test holds (a slow
  // drive, held reads, a held keyring) stays held, where `quit` lets it go and waits a while for
  // their answers first.
  int quit_undrained();
  // As a power cut would.
  void kill();

 private:
  void name_the_library(json::Object& request);
  json::Value read_message();
  void receive();
  int wait_for_exit();

  pid_t pid_ = -1;
  files::Descriptor socket_;
  std::string unread_;
  std::uint64_t last_id_ = 0;
  std::optional<std::uint64_t> loaded_library_;
  std::set<std::uint64_t> library_calls_;
  std::map<std::uint64_t, Answer> answers_;
  std::map<std::string, std::deque<json::Value>, std::less<>> events_;
};

}  // namespace vorlen::testing

namespace vorlen::json {

// Lets a failed expectation show the value.
void PrintTo(const Value& value, std::ostream* out);

}  // namespace vorlen::json
