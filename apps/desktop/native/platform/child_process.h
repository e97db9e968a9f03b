#pragma once

#include <chrono>
#include <deque>
#include <optional>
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

// Starts the very program that is running, even if an update has replaced its file.
Path running_program();

// For a child: it is killed when the thread that started it ends, however that happens.
void die_with_parent();

}  // namespace vorlen::platform
