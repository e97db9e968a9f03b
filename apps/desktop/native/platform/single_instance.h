#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "files/descriptor.h"

// How a second launch reaches the running application: over a socket that only this user can use.
namespace vorlen::callback_proxy {

// Launches take turns while they hold this, so that each finds the other listening or becomes the
// one that listens. It waits for its turn, for as long as `patience` when that is given, and fails
// with `timed_out` after it. A launch whose program was started by one that passed this lock on
// (`passed_on`) holds it already, with that program, and takes it without waiting.
IoResult<files::Descriptor> lock_startup(
    const Path& runtime_folder, std::string_view identifier,
    std::optional<std::chrono::milliseconds> patience = std::nullopt);
// Lets the next launch go on, also when this lock was passed on to or from another program, which
// then no longer holds it either.
void release_startup(files::Descriptor lock);
// The environment entry that gives a program started by this one, with `lock` left open in it
// under the same number, the lock that this process holds.
std::string passed_on(const files::Descriptor& lock);

Path socket(const Path& runtime_folder, std::string_view identifier);

// What a later launch tells the running instance. A call-back's link carries a sign-in code, so
// it is wiped when this is let go.
struct Launched {
  Launched() = default;
  Launched(Launched&&) = default;
  Launched& operator=(Launched&&) = default;
  ~Launched();

  std::optional<std::string> url;
  // The desktop's token for this launch, with which the instance's window may take the focus and
  // end the launch's notice: its activation token or startup notification id.
  std::optional<std::string> activation;
};

// The token that the desktop started this launch with, if any.
std::optional<std::string> activation_of_this_launch();

// Tells the running instance of this launch, and of its link if it has one. Answers false when
// none is running. The activation travels where the message has room for a working folder, which
// is otherwise left empty, so that a launch with a link is still one of two arguments.
IoResult<bool> send(const Path& socket, const std::optional<std::string>& url,
                    const std::optional<std::string>& activation = std::nullopt);

// The running instance's ear for later launches.
class Listener {
 public:
  struct Shared;
  explicit Listener(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  // Takes no launch from now on: a later one finds nobody listening, as if this process had
  // ended. One that is being heard is heard to its end.
  void stop() const;

 private:
  std::shared_ptr<Shared> shared_;
};

// Becomes the running instance. `launched` is called on a thread of its own until `stop`.
IoResult<Listener> listen(const Path& socket, std::function<void(Launched)> launched);

}  // namespace vorlen::callback_proxy
