/*
 * Starts the application as a child process and talks with it in lines of JSON over a socket pair.
 * `send` numbers a request, and `receive` sorts each message that comes in: answers by id, events
 * by name. Nothing reads in the background: messages are sorted only while `await` or `next_event`
 * waits, and answers and events of other names are kept for a later call. The state has no lock,
 * so one Driver belongs to one thread at a time.
 */
#include "testing/driver.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <ostream>
#include <stdexcept>

#include "files/replace_file.h"
#include "testing/loopback_server.h"

namespace vorlen::testing {
namespace {

// Counts from the last bytes received, since each poll starts it anew; a whole wait may take
// longer than these three minutes.
constexpr int patience_ms = 180'000;

// The given variables win over the inherited ones, and inherited XDG_ variables are left out
// because they could lead the child to folders outside `home`.
std::vector<std::string> environment_for(const Path& home, std::vector<std::string> variables) {
  variables.push_back("HOME=" + home.string());
  variables.emplace_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable = *entry;
    // The name keeps its "=", so that "PATH=" does not match "PATHS=x". An entry without "="
    // yields an empty name, which every given variable starts with, and so it is dropped.
    const std::string_view name = variable.substr(0, variable.find('=') + 1);
    const auto has_name = [&](const std::string& given) { return given.starts_with(name); };
    if (!name.starts_with("XDG_") && std::ranges::none_of(variables, has_name))
      variables.emplace_back(variable);
  }
  return variables;
}

// The pointers lead into `texts`, which must stay alive and unchanged while they are used; the
// null at the end is what posix_spawn stops at.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

pid_t spawn(std::vector<std::string> command, std::vector<std::string> environment, int stdio,
            const Path& error_log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdio, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stdio, STDOUT_FILENO);
  if (!error_log.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
  }
  pid_t pid = -1;
  const int error = posix_spawn(&pid, command.front().c_str(), &actions, nullptr,
                                pointers_to(command).data(), pointers_to(environment).data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("could not start " + command.front());
  return pid;
}

}  // namespace

json::Value parse_json(std::string_view text) {
  return must(json::parse(text));
}

Driver::Driver(const Path& home, const Options& options) {
  std::vector<std::string> command = {options.program.empty() ? built_program() : options.program};
  if (!options.settings.empty()) {
    const Path settings = home / ".driver-settings.json";
    must(files::replace_file(settings, json::to_text(options.settings)));
    command.insert(command.end(), {"--settings", settings});
  }
  if (options.server != nullptr) {
    command.insert(command.end(), {"--loopback", std::to_string(options.server->port()),
                                   options.server->authority()});
  }
  command.insert(command.end(), options.arguments.begin(), options.arguments.end());
  std::array<int, 2> ends{};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0)
    throw std::runtime_error("no socket for the driver");
  socket_ = files::Descriptor(ends[0]);
  // Must go when the constructor ends: the read in `quit` sees the end of the stream only once no
  // process holds this side open.
  const files::Descriptor theirs(ends[1]);
  pid_ = spawn(command, environment_for(home, options.environment), theirs.fd(), options.error_log);
}

Path Driver::built_program() {
  return must(files::canonical("/proc/self/exe")).replace_filename("vorlen-driver");
}

Driver::~Driver() {
  // After `quit` or `kill` the pid is -1, so the child is not waited for twice.
  if (pid_ > 0) quit();
}

Path Driver::data_folder(const Path& home) {
  return home / ".local/share/app.vorlen.desktop-v2";
}

Driver::Answer Driver::invoke(std::string_view command, const Args& args) {
  return await(send({{"invoke", command}, {"args", args.value}}));
}

json::Value Driver::ok(std::string_view command, const Args& args, std::source_location where) {
  return must(invoke(command, args), where);
}

json::Value Driver::error(std::string_view command, const Args& args, std::source_location where) {
  const json::Value rejection = must_fail(invoke(command, args), where);
  return rejection.find("event_id") != nullptr ? rejection["error"] : rejection;
}

json::Value Driver::fetch(std::string_view url, const Path& save) {
  return must(
      await(send({{"fetch", url}, {"save", save.empty() ? json::Value() : save.string()}})));
}

void Driver::launch_with(std::string_view link) {
  must(await(send({{"launch", link}})));
}

void Driver::pick(const std::optional<Path>& path) {
  must(await(send({{"pick", path ? path->string() : json::Value()}})));
}

std::uint64_t Driver::send(json::Object request) {
  // Comes before the id is added, because it works out the same id as last_id_ + 1: after request
  // 4 it notes 5, and the next line gives 5.
  name_the_library(request);
  request.push_back({"id", ++last_id_});
  send_line(json::to_text(std::move(request)));
  return last_id_;
}

void Driver::send_line(std::string_view line) {
  const std::string whole = std::string(line) + '\n';
  for (std::string_view rest = whole; !rest.empty();) {
    // May take only part of a long line, hence the loop. MSG_NOSIGNAL turns a closed socket into
    // an error here, where SIGPIPE would end the test program.
    const ssize_t sent = ::send(socket_.fd(), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent < 0) throw std::runtime_error("the driver is gone");
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
}

Driver::Answer Driver::await(std::uint64_t id) {
  while (!answers_.contains(id)) receive();
  return std::move(answers_.extract(id).mapped());
}

json::Value Driver::next_event(std::string_view name,
                               const std::function<bool(const json::Value&)>& matches) {
  // Stays valid while `receive` adds other names, since a std::map does not move its elements.
  std::deque<json::Value>& received = events_[std::string(name)];
  while (true) {
    while (received.empty()) receive();
    json::Value payload = std::move(received.front());
    received.pop_front();
    if (!matches || matches(payload)) return payload;
  }
}

std::vector<json::Value> Driver::take_events(std::string_view name) {
  const std::deque<json::Value> received = std::exchange(events_[std::string(name)], {});
  return {received.begin(), received.end()};
}

int Driver::quit() {
  // Ends the driver's input but leaves ours open, so its last messages can still be read.
  shutdown(socket_.fd(), SHUT_WR);
  // It must never wait for room to write its last events.
  std::array<char, 4096> ignored{};
  // These last messages are thrown away and never reach `events_`.
  while (read(socket_.fd(), ignored.data(), ignored.size()) > 0) {}
  return wait_for_exit();
}

int Driver::quit_undrained() {
  must(await(send({{"quit_undrained", true}})));
  return quit();
}

void Driver::kill() {
  // A kill with pid -1 would signal every process that the user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  wait_for_exit();
}

json::Value Driver::read_message() {
  std::size_t end = unread_.find('\n');
  while (end == std::string::npos) {
    pollfd waiting{socket_.fd(), POLLIN, 0};
    if (poll(&waiting, 1, patience_ms) == 0) throw std::runtime_error("the driver went silent");
    std::array<char, 65'536> buffer;
    const ssize_t count = read(socket_.fd(), buffer.data(), buffer.size());
    if (count <= 0) throw std::runtime_error("the driver is gone");
    // The bytes before this are known to hold no newline, so only the new ones are searched.
    const std::size_t searched = unread_.size();
    end = unread_.append(buffer.data(), static_cast<std::size_t>(count)).find('\n', searched);
  }
  json::Value message = parse_json(std::string_view(unread_).substr(0, end));
  // With {"id":1} and a newline received, `end` is 8 and nine characters go; what follows belongs
  // to the next message.
  unread_.erase(0, end + 1);
  return message;
}

// As the page does: a call names the library that the page loaded, which for a driven application
// is the last one that a library command answered as ready.
void Driver::name_the_library(json::Object& request) {
  const auto member = [&](std::string_view key) {
    return std::ranges::find(request, key, &json::Member::key);
  };
  const auto command = member("invoke");
  if (command == request.end() || member("library") != request.end()) return;
  const std::string* name = command->value.as_string();
  if (name != nullptr && name->starts_with("library_")) library_calls_.insert(last_id_ + 1);
  if (loaded_library_) request.push_back({"library", *loaded_library_});
}

void Driver::receive() {
  json::Value message = read_message();
  // Moved out of the message rather than copied, since an answer may be large.
  const auto take = [&](std::string_view key) {
    json::Object& members = *message.as_object();
    const auto found = std::ranges::find(members, key, &json::Member::key);
    return found != members.end() ? std::optional(std::move(found->value)) : std::nullopt;
  };
  if (message.as_object() == nullptr) throw std::runtime_error("the driver sent no object");
  if (const std::string* event = message["event"].as_string())
    return events_[*event].push_back(take("payload").value_or(json::Value()));
  const std::uint64_t id = message["id"].as_u64().value_or(0);
  // Presence counts, not the value: an "ok" of null is a success with null.
  std::optional<json::Value> value = take("ok");
  if (value && library_calls_.erase(id) != 0) {
    if (const std::string* kind = (*value)["kind"].as_string(); kind && *kind == "ready")
      loaded_library_ = (*value)["opening"].as_u64();
  }
  // Id 0 can be answered more than once; the latest answer replaces one not yet awaited.
  answers_.insert_or_assign(id, value ? Answer(std::move(*value)) : Answer(fail(message["error"])));
}

int Driver::wait_for_exit() {
  int status = 0;
  waitpid(std::exchange(pid_, -1), &status, 0);
  // A child ended by SIGKILL, signal 9, gives 137, as a shell would report it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace vorlen::testing

void vorlen::json::PrintTo(const Value& value, std::ostream* out) {
  *out << to_text(value);
}
