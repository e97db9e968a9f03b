#include "native/platform/process.h"

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>

#include "files/dir.h"

namespace vorlen::platform {
namespace {

std::optional<Path> absolute_path_in(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value != '/') return std::nullopt;
  return value;
}

}  // namespace

void prepare_process() {
  (void)std::signal(SIGPIPE, SIG_IGN);
  if (rlimit limit{}; getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  (void)executable_path();
}

std::optional<Path> home_folder() {
  return absolute_path_in("HOME");
}

std::optional<Path> user_data_folder() {
  if (auto chosen = absolute_path_in("XDG_DATA_HOME")) return chosen;
  if (const auto home = home_folder()) return *home / ".local/share";
  return std::nullopt;
}

IoResult<Path> user_runtime_folder() {
  if (auto given = absolute_path_in("XDG_RUNTIME_DIR")) return *given;
  const Path shared = absolute_path_in("TMPDIR").value_or("/tmp");
  const std::string name = "vorlen-" + std::to_string(geteuid());
  const files::Dir parent = TRY(files::Dir::open(shared));
  (void)parent.make_dir(name, 0700);
  // Anyone can make a folder of this name first.
  const files::Metadata found = TRY(parent.stat(name));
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
  return found->pw_name;
}

Path executable_path() {
  static const Path path = files::canonical("/proc/self/exe").value_or("/proc/self/exe");
  return path;
}

IoError restart_process() {
  const Path program = executable_path();
  execl(program.c_str(), program.c_str(), nullptr);
  return IoError::last_os_error();
}

}  // namespace vorlen::platform
