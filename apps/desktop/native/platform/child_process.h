#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "files/descriptor.h"

namespace vorlen::platform {

// How a process ended.
struct ExitStatus {
  int wait_status = 0;      // As the system gives it.
  std::optional<int> code;  // If it exited by itself.
};

// A process whose three standard streams are pipes to us, served without ever blocking on one. It
// is killed when this is dropped. Needs `prepare_process`, or a child that dies would take us
// along.
class ChildProcess {
 public:
  // What it has written since the last exchange.
  struct Written {
    std::string output;
    std::string errors;
  };

  static IoResult<ChildProcess> spawn(const Path& program, std::vector<std::string> arguments);

  ChildProcess(ChildProcess&& other) noexcept;
  ~ChildProcess();

  int id() const { return id_; }

  // Queues bytes for its input. They must outlive this.
  void send(ByteView bytes);
  // Whether the pipe has taken all that was queued. It never does once the child has closed it.
  bool has_sent_all() const { return unsent_.empty(); }
  // Moves what the pipes take and give, after waiting at most `limit` for any of them.
  Written exchange(std::chrono::milliseconds limit);

  // Nothing while it runs.
  std::optional<ExitStatus> status();
  // Kills it unless it has ended, and waits for that.
  ExitStatus stop();

 private:
  ChildProcess(int id, files::Descriptor input, files::Descriptor output, files::Descriptor errors);

  void write_input();
  void reap(int options);

  int id_;
  files::Descriptor input_;
  files::Descriptor output_;
  files::Descriptor errors_;
  std::deque<ByteView> unsent_;
  std::optional<ExitStatus> status_;
};

// Starts `program` with `arguments` (its own name first) and `environment` ("NAME=value" entries),
// giving it of this process's descriptors only those in `given`: the first under number 0, the
// next under 1, and so on. Every other descriptor is closed in it, whatever its close-on-exec flag
// says, so that no socket or file of ours outlives us in a program that we start. A number whose
// descriptor in `given` is not open is left closed. Answers its process id.
IoResult<int> start_program(const Path& program, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment,
                            std::span<const int> given);

// Marks every descriptor numbered `first` or above close-on-exec: all at once where the kernel
// can, one by one where it refuses. `mark_all_at_once` stands in for the kernel's call in tests.
using MarkAllAtOnce = int (*)(unsigned first);
IoResult<void> close_on_exec_from(int first, MarkAllAtOnce mark_all_at_once = nullptr);

// Runs `program` with `arguments` (its own name first) in place of this process, with its standard
// streams and no other descriptor. Returns only when it could not, with this process as it was.
IoError run_in_place(const Path& program, const std::vector<std::string>& arguments);

// Starts the very program that is running, even if an update has replaced its file.
Path running_program();

// For a child: it is killed when the thread that started it ends, however that happens.
void die_with_parent();

}  // namespace vorlen::platform
