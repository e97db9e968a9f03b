/*
 * Sets up the process, finds the user's folders and decides how a signal ends it.
 * note_ending_signals installs a handler that only records the first signal, until end_at_signal
 * makes signals end the process at once. Such an end, like end_letting_go, passes through
 * end_with, which first gives up the descriptors registered by let_go_at_end. Handler and ordinary
 * code share their state through lock-free atomics alone.
 */
#include "native/platform/process.h"

#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "files/dir.h"
#include "files/paths.h"

namespace vorlen::platform {
namespace {

// Unset, empty and relative values all count as absent.
std::optional<Path> absolute_path_in(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value != '/') return std::nullopt;
  return value;
}

// A GPU shows as a render node, such as renderD128, in /dev/dri. LIBGL_ALWAYS_SOFTWARE overrules
// that unless it is empty or "0".
bool has_gpu() {
  const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (software != nullptr && *software != '\0' && std::string_view(software) != "0") return false;
  const IoResult<files::Dir> devices = files::Dir::open("/dev/dri");
  if (!devices) return false;
  const IoResult<std::vector<files::DirEntry>> entries = devices->list();
  return entries && std::ranges::any_of(*entries, [](const files::DirEntry& entry) {
           return entry.name.starts_with("renderD");
         });
}

// WebKit paints the page through OpenGL. Without a GPU that is Mesa emulating one on the
// processor, far slower at painting a photo than WebKit's own painter for the processor, so that
// steps in the loupe miss frames. A choice made in the environment stands.
void choose_page_painter() {
  // The final 0 keeps a value that is already set.
  if (!has_gpu()) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

// A flock lock belongs to the open file, which a forked child shares, so closing our descriptor
// alone may not release it; LOCK_UN does.
struct LetGo {
  std::vector<int> unlocked;
  std::vector<int> closed;
};

std::atomic<int> noted_signal = 0;
std::atomic<bool> ends_at_signal = false;
// Read by the signal's handler, which may take no lock and allocate nothing.
std::atomic<const LetGo*> let_go_at_the_end = nullptr;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<const LetGo*>::is_always_lock_free);

// Also runs inside the signal handler, so it makes bare system calls, and _exit skips exit
// handlers and static destructors.
[[noreturn]] void end_with(int status) {
  if (const LetGo* given = let_go_at_the_end) {
    for (const int fd : given->unlocked) (void)::flock(fd, LOCK_UN);
    for (const int fd : given->closed) (void)::close(fd);
  }
  ::_exit(status);
}

// The shell's convention for death by signal: SIGTERM, 15, gives 143.
[[noreturn]] void end_for(int signal) {
  end_with(128 + signal);
}

// The exchange succeeds only while nothing is noted, so a later signal does not replace the first.
void on_ending_signal(int signal) {
  int none = 0;
  (void)noted_signal.compare_exchange_strong(none, signal);
  if (ends_at_signal) end_for(signal);
}

}  // namespace

void note_ending_signals() {
  struct sigaction action{};
  action.sa_handler = on_ending_signal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) (void)::sigaction(signal, &action, nullptr);
}

std::optional<int> ending_signal() {
  const int signal = noted_signal;
  if (signal == 0) return std::nullopt;
  return signal;
}

void end_at_signal() {
  // Set before the check: a signal that arrives in between is then ended by the handler, while the
  // other order could leave it noted and unheeded.
  ends_at_signal = true;
  if (const int signal = noted_signal; signal != 0) end_for(signal);
}

void let_go_at_end(std::vector<int> unlocked, std::vector<int> closed) {
  // Kept to the end, where the handler may still read it.
  let_go_at_the_end = new LetGo{std::move(unlocked), std::move(closed)};
}

void end_letting_go(int status) {
  end_with(status);
}

void prepare_process() {
  (void)std::signal(SIGPIPE, SIG_IGN);
  // Raises the soft limit on open files to the hard one, which needs no privilege.
  if (rlimit limit{}; getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  (void)executable_path();
  choose_page_painter();  // The web process takes its environment from this one.
}

std::optional<Path> home_folder() {
  return absolute_path_in("HOME");
}

std::optional<Path> user_data_folder() {
  if (auto chosen = absolute_path_in("XDG_DATA_HOME")) return chosen;
  if (const auto home = home_folder()) return *home / ".local/share";
  return std::nullopt;
}

// Without XDG_RUNTIME_DIR this falls back to a folder named for the user id, such as
// /tmp/vorlen-1000. make_dir's result is ignored because the folder may exist from an earlier run;
// the stat decides.
IoResult<Path> user_runtime_folder() {
  if (auto given = absolute_path_in("XDG_RUNTIME_DIR")) return *given;
  const Path shared = absolute_path_in("TMPDIR").value_or("/tmp");
  const std::string name = "vorlen-" + std::to_string(geteuid());
  const files::Dir parent = TRY(files::Dir::open(shared));
  (void)parent.make_dir(name, 0700);
  // Anyone can make a folder of this name first.
  const files::Metadata found = TRY(parent.stat(name));
  // Any right for group or others refuses the folder: 0700 passes, 0750 leaves 050 and fails.
  if (!found.is_dir() || found.owner != geteuid() || (found.permissions & 077U) != 0) {
    return fail(IoError{IoErrorKind::permission_denied, "the runtime folder is not private"});
  }
  return shared / name;
}

std::optional<std::string> user_name() {
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
  if (found == nullptr) return std::nullopt;
  // The name points into the local buffer, so it is copied into the string returned.
  return found->pw_name;
}

// Resolved once, and prepare_process calls it early, because the link's text changes if the
// running file is later deleted or replaced.
Path executable_path() {
  static const Path path = files::canonical("/proc/self/exe").value_or("/proc/self/exe");
  return path;
}

// Answers false as well when the process's descriptors cannot be listed.
bool has_open_beneath(const Path& folder) {
  const Path descriptors("/proc/self/fd");
  const IoResult<files::Dir> listed = files::Dir::open(descriptors);
  const auto names = listed ? listed->names() : fail(listed.error());
  if (!names) return false;
  std::array<char, 4096> target{};
  for (const std::string& name : *names) {
    const Path link = descriptors / name;
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    // readlink cuts a long target without an error, so a full buffer may hold only part of a path
    // and is skipped.
    if (length <= 0 || static_cast<std::size_t>(length) == target.size()) continue;
    const std::string_view opened(target.data(), static_cast<std::size_t>(length));
    // Sockets and pipes read as text like "socket:[4242]", with no leading slash.
    if (opened.starts_with('/') && files::is_within(Path(opened), folder)) return true;
  }
  return false;
}

}  // namespace vorlen::platform
