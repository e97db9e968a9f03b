#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/descriptor.h"
#include "native/bridge/build_settings.h"
#include "native/platform/single_instance.h"

// How a launch begins: as the one running instance of its identifier, or by handing itself over
// to the instance that runs already. Every build keeps to one instance; only a build of our own
// identifiers hands its links on, since only it takes call-backs.
namespace vorlen::shell {

class Launch {
 public:
  Launch() = default;
  Launch(Path runtime, std::string identifier)
      : runtime_(std::move(runtime)), identifier_(std::move(identifier)) {}

  // The running instance took this launch.
  bool handed_over() const { return handed_over_; }
  // Where later launches reach this one; none without a runtime folder.
  std::optional<Path> socket() const;
  // Held from the start of the launch until `listen`, and again from `end`.
  const std::optional<files::Descriptor>& startup_lock() const { return startup_lock_; }

  // Becomes the instance that later launches reach, on a thread of its own, and lets the next
  // launch go on.
  void listen(std::function<void(callback_proxy::Launched)> launched);
  // Once the window has gone: a launch from now on waits for this process to end and then starts
  // in its place, rather than handing itself over to a process that no longer shows it. A launch
  // that is being handed over meanwhile is waited for, within a bound.
  void end();
  // Lets the next launch go on, as the process is about to end.
  void let_go_of_startup_lock();

 private:
  friend Launch begin_launch(const bridge::BuildSettings&, const std::optional<Path>&,
                             const std::vector<std::string>&);

  std::optional<Path> runtime_;
  std::string identifier_;
  std::optional<files::Descriptor> startup_lock_;
  std::optional<callback_proxy::Listener> listener_;
  bool handed_over_ = false;
};

// The links that the desktop asked this launch to open, taken out of its arguments so that the
// run keeps none: a call-back carries a sign-in code. Each is wiped once handed on, and whatever
// is left when this is let go.
class Links {
 public:
  Links() = default;
  Links(Links&&) = default;
  Links& operator=(Links&&) = default;
  ~Links() { forget(); }

  // Leaves `arguments` without them.
  static Links take_from(std::vector<std::string>& arguments);

  // The same list again, as a launch hands it on to a program started in its place.
  const std::vector<std::string>& all() const { return links_; }
  // Gives each to `open` in turn, and then forgets them all.
  void hand_on(const std::function<void(const std::string& link)>& open);

 private:
  void forget();

  std::vector<std::string> links_;
};

// Whether this launch hands its window to WebDriver: asked for, in a build made for tests. Any
// session that attaches can call every command, so a build for users never allows it.
bool automated(const bridge::BuildSettings& settings, const std::vector<std::string>& arguments);

// Waits for any launch that is starting, then hands this one to a running instance if there is
// one. `runtime` is the user's runtime folder, when there is one. A launch started by an instance
// that ended for it, as at the restart after an update, holds the lock that it passed on.
Launch begin_launch(const bridge::BuildSettings& settings, const std::optional<Path>& runtime,
                    const std::vector<std::string>& arguments);

}  // namespace vorlen::shell
