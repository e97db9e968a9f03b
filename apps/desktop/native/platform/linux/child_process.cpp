/*
 * Starts programs with a chosen set of descriptors and serves a child's standard streams through
 * pipes. `spawn` makes the pipes, has `start_program` place the child's ends, and keeps ours. The
 * caller then queues input and calls `exchange` repeatedly, which polls and moves what is ready.
 * The end is recorded once, in `status_`; from then on the process id is neither signalled nor
 * waited for, as the system may give it to another process.
 */
#include "native/platform/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <csignal>
#include <cstring>

#include "base/scope_exit.h"

namespace vorlen::platform {
namespace {

using files::Descriptor;

constexpr int input_pipe_bytes = 1 << 20;
constexpr std::size_t read_bytes = 64 << 10;

struct Pipe {
  Descriptor reader;
  Descriptor writer;

  // Close-on-exec is set as the pipe is made, so a program started meanwhile by another thread
  // cannot inherit an end.
  static IoResult<Pipe> open() {
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) return fail(IoError::last_os_error());
    return Pipe{Descriptor(ends[0]), Descriptor(ends[1])};
  }
};

bool is_momentary(int error) {
  return error == EAGAIN || error == EINTR;
}

// Closes `pipe` at its end.
std::string read_some(Descriptor& pipe) {
  std::string text(read_bytes, '\0');
  const ssize_t count = read(pipe.fd(), text.data(), text.size());
  // A count of zero is the end of the stream. The closed descriptor is negative from here on,
  // which `poll` skips.
  if (count == 0 || (count < 0 && !is_momentary(errno))) pipe = Descriptor();
  text.resize(std::max<ssize_t>(count, 0));
  return text;
}

// The strings' own buffers, in the null-ended list that a new program is given.
std::vector<char*> pointers_to(const std::vector<std::string>& texts) {
  // The pointers borrow from `texts`, which must stay alive and unchanged until the call that uses
  // them.
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

IoResult<int> start_program(const Path& program, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment,
                            std::span<const int> given) {
  // Each is first copied above the numbers that it is given under, so that moving one into place
  // cannot close another that is still to move.
  const int first_closed = static_cast<int>(given.size());
  std::vector<Descriptor> copies;
  for (const int fd : given) {
    // With `given` as {1, 0}, putting 1 under 0 directly would overwrite the 0 that is still to go
    // under 1. The copies start at 2 here, out of the way of both.
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, first_closed);
    // A descriptor that is not open leaves a negative entry, which keeps the indexes in step with
    // `given`.
    if (copy < 0 && errno != EBADF) return fail(IoError::last_os_error());
    copies.emplace_back(copy);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const ScopeExit free_actions([&] { posix_spawn_file_actions_destroy(&actions); });
  for (int number = 0; number < first_closed; ++number) {
    const int copy = copies[number].fd();
    if (copy >= 0) {
      posix_spawn_file_actions_adddup2(&actions, copy, number);
    } else {
      posix_spawn_file_actions_addclose(&actions, number);
    }
  }
  // Comes last because the copies themselves lie in the range it closes.
  posix_spawn_file_actions_addclosefrom_np(&actions, first_closed);

  const std::vector<char*> argv = pointers_to(arguments);
  const std::vector<char*> envp = pointers_to(environment);
  pid_t id = 0;
  // The error is the returned number, not `errno`.
  const int error = posix_spawn(&id, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  if (error != 0) return fail(IoError::from_errno(error));
  return id;
}

IoResult<void> close_on_exec_from(int first, MarkAllAtOnce mark_all_at_once) {
  if (mark_all_at_once == nullptr) {
    mark_all_at_once = [](unsigned from) { return close_range(from, ~0U, CLOSE_RANGE_CLOEXEC); };
  }
  if (mark_all_at_once(static_cast<unsigned>(first)) == 0) return {};
  // An older kernel lacks the call, and a seccomp filter may refuse it: mark each one instead.
  if (DIR* listing = opendir("/proc/self/fd")) {
    const ScopeExit close_listing([&] { closedir(listing); });
    std::vector<int> open;
    // The numbers are gathered before any is marked. "." and ".." do not parse as numbers and drop
    // out.
    while (const dirent* entry = readdir(listing)) {
      int fd = -1;
      const char* end = entry->d_name + std::strlen(entry->d_name);
      if (std::from_chars(entry->d_name, end, fd).ptr == end && fd >= first) open.push_back(fd);
    }
    for (const int fd : open) {
      const int flags = fcntl(fd, F_GETFD);
      // A number closed since the listing has no flags to read and is passed over.
      if (flags >= 0 && fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0)
        return fail(IoError::last_os_error());
    }
    return {};
  }
  // Without /proc, every number up to the limit on open descriptors.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return fail(IoError::last_os_error());
  for (rlim_t fd = first; fd < limit.rlim_cur; ++fd) {
    const int flags = fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0 && fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC) != 0)
      return fail(IoError::last_os_error());
  }
  return {};
}

IoError run_in_place(const Path& program, const std::vector<std::string>& arguments) {
  // Marked rather than closed, so that a program that cannot be run leaves this one whole.
  if (auto marked = close_on_exec_from(STDERR_FILENO + 1); !marked) return marked.error();
  const std::vector<char*> argv = pointers_to(arguments);
  // The marks take effect only if this succeeds, and then it does not return.
  execv(program.c_str(), argv.data());
  return IoError::last_os_error();
}

IoResult<ChildProcess> ChildProcess::spawn(const Path& program,
                                           std::vector<std::string> arguments) {
  Pipe input = TRY(Pipe::open());
  Pipe output = TRY(Pipe::open());
  Pipe errors = TRY(Pipe::open());
  // Only our end stops blocking; the child's end is a separate open file and still blocks as
  // programs expect. The ends we read need no such flag, as they are read only after `poll`
  // reports them.
  if (fcntl(input.writer.fd(), F_SETFL, O_NONBLOCK) != 0) return fail(IoError::last_os_error());
  fcntl(input.writer.fd(), F_SETPIPE_SZ, input_pipe_bytes);  // Only faster, so it may be refused.

  arguments.insert(arguments.begin(), program);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  // The order makes them the child's descriptors 0, 1 and 2.
  const std::array streams{input.reader.fd(), output.writer.fd(), errors.writer.fd()};
  const pid_t id = TRY(start_program(program, arguments, environment, streams));
  // The child's ends close here on our side as the pipes go out of scope. Were its writers kept
  // open, our readers would never see the end of its output.
  return ChildProcess(id, std::move(input.writer), std::move(output.reader),
                      std::move(errors.reader));
}

ChildProcess::ChildProcess(int id, Descriptor input, Descriptor output, Descriptor errors)
    : id_(id), input_(std::move(input)), output_(std::move(output)), errors_(std::move(errors)) {}

// The source is left with a status, so its destructor neither kills nor waits for the process that
// now belongs to this one.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : id_(other.id_),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      errors_(std::move(other.errors_)),
      unsent_(std::move(other.unsent_)),
      status_(std::exchange(other.status_, ExitStatus())) {}

ChildProcess::~ChildProcess() {
  stop();
}

void ChildProcess::send(ByteView bytes) {
  // An empty view would make `has_sent_all` answer false with nothing left to send.
  if (!bytes.empty()) unsent_.push_back(bytes);
}

ChildProcess::Written ChildProcess::exchange(std::chrono::milliseconds limit) {
  // The input is polled only while something is queued. An idle pipe is nearly always writable and
  // would end the wait at once, and `write_input` needs a first entry.
  std::array<pollfd, 3> pipes{{{has_sent_all() ? -1 : input_.fd(), POLLOUT, 0},
                               {output_.fd(), POLLIN, 0},
                               {errors_.fd(), POLLIN, 0}}};
  // With both closed the child is on its way out, and no pipe would tell us when it is gone.
  if (output_.fd() < 0 && errors_.fd() < 0) limit = std::min(limit, std::chrono::milliseconds(1));
  // A timeout and an interrupted wait both give empty strings, so an empty answer does not mean
  // that the child has ended.
  if (poll(pipes.data(), pipes.size(), static_cast<int>(limit.count())) <= 0) return {};

  // Any event counts, not only the one asked for: a hang-up or error must reach the read or write
  // that then closes our end.
  if (pipes[0].revents != 0) write_input();
  return {.output = pipes[1].revents != 0 ? read_some(output_) : "",
          .errors = pipes[2].revents != 0 ? read_some(errors_) : ""};
}

// Makes one write for each exchange. If the pipe takes 4 bytes of 10, the other 6 stay at the
// front for the next one. After a lasting error the input is closed but the queue is kept, so
// `has_sent_all` stays false.
void ChildProcess::write_input() {
  ByteView& next = unsent_.front();
  const ssize_t count = write(input_.fd(), next.data(), next.size());
  if (count < 0) {
    if (!is_momentary(errno)) input_ = Descriptor();
    return;
  }
  next = next.after(count);
  if (next.empty()) unsent_.pop_front();
}

std::optional<ExitStatus> ChildProcess::status() {
  if (!status_) reap(WNOHANG);
  return status_;
}

ExitStatus ChildProcess::stop() {
  // Until it is waited for, an ended child keeps its id, so the signal cannot hit another process.
  if (!status_) kill(id_, SIGKILL);
  while (!status_) reap(0);
  return *status_;
}

void ChildProcess::reap(int options) {
  int status = 0;
  const pid_t ended = waitpid(id_, &status, options);
  if (ended == 0 || (ended < 0 && errno == EINTR)) return;
  // Also reached when `waitpid` fails for good, which leaves no code but lets the loop in `stop`
  // end. An exit with 3 gives wait status 768 and code 3; a kill by signal 9 gives 9 and no code.
  status_ = ExitStatus{.wait_status = status};
  if (ended > 0 && WIFEXITED(status)) status_->code = WEXITSTATUS(status);
}

Path running_program() {
  // The link leads to the running program's file itself, not to whatever now has its name.
  return "/proc/self/exe";
}

void die_with_parent() {
  // Must run in the child itself, as a fork does not pass the setting on.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
}

}  // namespace vorlen::platform
