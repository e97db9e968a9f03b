#include "native/updates/updater.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "base/json/record.h"
#include "base/text.h"
#include "files/dir.h"
#include "files/replace_file.h"
#include "native/net/http.h"
#include "native/platform/child_process.h"
#include "native/platform/process.h"
#include "native/updates/minisign.h"

namespace vorlen::updater {
namespace {

struct PlatformRelease {
  std::string url;
  std::string signature;
};
JSON_RECORD(PlatformRelease, url, signature);

struct Manifest {
  std::string version;
  std::map<std::string, PlatformRelease> platforms;
};
JSON_RECORD(Manifest, version, platforms);

constexpr std::uint64_t max_manifest_bytes = 1 << 20;
constexpr std::uint64_t max_release_bytes = 1ULL << 30;

UpdaterError failed(Failure failure) {
  return {failure};
}

Result<Bytes, UpdaterError> get(const std::string& url, std::chrono::seconds timeout,
                                std::uint64_t limit) {
  auto response = net::send({.url = url, .timeout = timeout, .max_body_bytes = limit});
  if (!response || !response->is_success()) return fail(failed(Failure::network));
  return std::move(response->body);
}

bool is_program(ByteView bytes) {
  return bytes.starts_with(ByteView("\x7f"
                                    "ELF")) ||
         bytes.starts_with(ByteView("#!"));
}

// The trusted comment that a release is signed with: "vorlen VERSION PLATFORM". The manifest is not
// signed, so a release is taken only when its signature names the version and platform that the
// manifest claims, and that version is newer than the running build.
bool signed_for(const Update& update, std::string_view signature_text) {
  const std::optional<minisign::Signature> signature = minisign::decode_signature(signature_text);
  if (!signature) return false;
  const std::vector<std::string_view> words = text::split(signature->trusted_comment, ' ');
  if (words.size() != 3 || words[0] != "vorlen" || words[2] != platform_key()) return false;
  const std::optional<Version> named = Version::parse(words[1]);
  const std::optional<Version> offered = Version::parse(update.version);
  const std::optional<Version> running = Version::parse(update.current_version);
  return named && offered && running && release_order(*named, *offered) == 0 &&
         release_order(*named, *running) > 0;
}

// Whether `bytes` are the key's and signed for this update.
bool is_signed(const Update& update, ByteView bytes, std::string_view key) {
  return minisign::verify(bytes, update.signature, key) && signed_for(update, update.signature);
}

Result<void, UpdaterError> io_failure(const IoError& error) {
  return fail(UpdaterError{Failure::io, error});
}

// The new program finds the pipe to say that it runs under this name, and the previous one, put
// back, finds this one set.
constexpr const char* started_variable = "VORLEN_UPDATE_STARTED_FD";
constexpr const char* undone_variable = "VORLEN_UPDATE_UNDONE";

std::string kept_name(const Path& target) {
  return target.filename().native() + ".previous";
}

// Made by the first launch of an installed program, and dropped with the previous program once
// it says that it runs: a launch that finds it finds an update that never started.
std::string trial_name(const Path& target) {
  return target.filename().native() + ".on-trial";
}

// A link where the folder's file system has them, else a copy; either way durable before the
// new program takes the name.
IoResult<void> keep_previous(const files::Dir& folder, const Path& target) {
  const std::string kept = kept_name(target);
  (void)folder.remove_file(kept);  // From an update that never said whether it started.
  (void)folder.remove_file(trial_name(target));  // The program installed now has its own trial.
  if (!folder.link(target.filename().native(), folder, kept)) {
    const std::string program = TRY(files::read_text(target, max_release_bytes));
    files::TempFile copy = TRY(files::TempFile::create(folder, 0755));
    TRY(copy.write_all(ByteView(program)));
    TRY(copy.sync());
    TRY(std::move(copy).publish_as(kept));
  }
  return folder.sync();
}

// Whether the program started as `child` says within `limit` that it runs.
bool heard_start(int pipe_out, pid_t child, std::chrono::milliseconds limit) {
  pollfd ready{.fd = pipe_out, .events = POLLIN};
  int polled = 0;
  do {
    polled = ::poll(&ready, 1, static_cast<int>(limit.count()));
  } while (polled < 0 && errno == EINTR);
  char said = 0;
  const bool heard = polled > 0 && ::read(pipe_out, &said, 1) == 1;
  if (!heard) {
    ::kill(child, SIGKILL);  // Silent for too long, or gone already.
    (void)::waitpid(child, nullptr, 0);
  }
  return heard;
}

std::string_view name_of(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

// The standard streams stay where they are; the pipe, and what is passed, come right after them.
IoResult<pid_t> spawn_with_pipe(const Path& program, int pipe_in,
                                const std::optional<Passed>& passed) {
  std::vector<int> given{STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, pipe_in};
  std::vector<std::string> told{fmt::format("{}={}", started_variable, given.size() - 1)};
  if (passed) {
    given.push_back(passed->fd);
    told.push_back(fmt::format("{}={}", name_of(passed->entry), given.size() - 1));
  }
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const bool replaced = std::ranges::any_of(
        told, [&](const std::string& mine) { return name_of(*entry) == name_of(mine); });
    if (!replaced) environment.emplace_back(*entry);
  }
  environment.insert(environment.end(), told.begin(), told.end());
  return platform::start_program(program, {program}, environment, given);
}

// Puts the previous program back under `target`, and the folder on the disk with it.
IoResult<void> restore_previous(const Path& target) {
  const files::Dir folder = TRY(files::Dir::open(target.parent_path()));
  TRY(folder.rename(kept_name(target), folder, target.filename().native()));
  (void)folder.remove_file(trial_name(target));  // Its trial is over with it.
  return folder.sync();
}

IoError exec(const Path& program, const std::vector<std::string>& arguments = {}) {
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return platform::run_in_place(program, words);
}

bool present(const Path& path) {
  std::error_code absent;
  return std::filesystem::exists(path, absent);
}

// The mark that this launch is the installed program's trial, on the disk before set-up begins.
IoResult<void> mark_trial(const Path& target) {
  const files::Dir folder = TRY(files::Dir::open(target.parent_path()));
  TRY(folder.open_or_create(trial_name(target), 0644));
  return folder.sync();
}

}  // namespace

std::string_view platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux";
#endif
}

Result<std::optional<Update>, UpdaterError> Updater::check(const Version& running) const {
  const Bytes text = TRY(get(endpoint, timeout, max_manifest_bytes));
  const auto manifest = json::read<Manifest>(ByteView(text).text());
  if (!manifest) return fail(failed(Failure::manifest));
  const std::optional<Version> offered = Version::parse(manifest->version);
  if (!offered) return fail(failed(Failure::manifest));
  if (release_order(*offered, running) <= 0) return std::optional<Update>();
  const auto release = manifest->platforms.find(std::string(platform_key()));
  if (release == manifest->platforms.end() || !net::Url::parse(release->second.url))
    return fail(failed(Failure::manifest));
  return std::optional(Update{.current_version = "",
                              .version = manifest->version,
                              .url = release->second.url,
                              .signature = release->second.signature});
}

Result<Bytes, UpdaterError> Updater::download(const Update& update) const {
  Bytes bytes = TRY(get(update.url, update.timeout, max_release_bytes));
  if (!is_signed(update, bytes, public_key)) return fail(failed(Failure::signature));
  return bytes;
}

Result<void, UpdaterError> Updater::install(const Update& update, ByteView bytes,
                                            const Path& target) const {
  if (!is_signed(update, bytes, public_key)) return fail(failed(Failure::signature));
  if (!is_program(bytes)) return fail(failed(Failure::invalid_archive));
  const IoResult<files::Dir> folder = files::Dir::open(target.parent_path());
  if (!folder) return io_failure(folder.error());
  // What an install that was cut short left beside the program is as large as the program.
  (void)files::remove_stale_temp_files(*folder);
  IoResult<files::TempFile> staged = files::TempFile::create(*folder, 0755);
  if (!staged) return io_failure(staged.error());
  if (auto written = staged->write_all(bytes); !written) return io_failure(written.error());
  if (auto synced = staged->sync(); !synced) return io_failure(synced.error());
  if (auto kept = keep_previous(*folder, target); !kept) return io_failure(kept.error());
  // The running program keeps its old file open; the new one takes its name in one step.
  if (auto renamed = std::move(*staged).publish_as(target.filename().native()); !renamed) {
    (void)folder->remove_file(kept_name(target));
    return io_failure(renamed.error());
  }
  if (auto synced = folder->sync(); !synced) return io_failure(synced.error());
  return {};
}

Path kept_previous(const Path& target) {
  return target.parent_path() / kept_name(target);
}

Path trial_mark(const Path& target) {
  return target.parent_path() / trial_name(target);
}

UpdaterError restart_installed(const Path& target, std::chrono::milliseconds limit,
                               const std::optional<Passed>& passed) {
  if (!present(kept_previous(target))) return {Failure::io, exec(target)};
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {Failure::io, IoError::last_os_error()};
  const IoResult<pid_t> child = spawn_with_pipe(target, ends[1], passed);
  ::close(ends[1]);
  const bool started = child && heard_start(ends[0], *child, limit);
  ::close(ends[0]);
  if (started) {
    if (const auto folder = files::Dir::open(target.parent_path())) {
      (void)folder->remove_file(kept_name(target));
      (void)folder->sync();
    }
    platform::end_letting_go(EXIT_SUCCESS);  // The new program runs on without this one.
  }
  if (auto restored = restore_previous(target); !restored) {
    return {Failure::recovery_failed, restored.error()};
  }
  ::setenv(undone_variable, "1", 1);
  return {Failure::io, exec(target)};
}

std::optional<Trial> begin_trial(const Path& target, const std::vector<std::string>& arguments) {
  const Path trial = trial_mark(target);
  if (!present(kept_previous(target))) {
    if (present(trial)) (void)std::filesystem::remove(trial);  // Left between the two removals.
    return std::nullopt;
  }
  if (!present(trial)) {
    if (auto marked = mark_trial(target); !marked)
      return Trial{target, {{Failure::io, marked.error()}}};
    return Trial{target};
  }
  // An earlier launch of the installed program never said that it runs.
  if (auto restored = restore_previous(target); !restored) {
    return Trial{target, {{Failure::recovery_failed, restored.error()}}};
  }
  ::setenv(undone_variable, "1", 1);
  const IoError failed = exec(target, arguments);
  ::unsetenv(undone_variable);
  return Trial{target, {{Failure::io, failed}}};
}

void say_started(const std::optional<Trial>& trial) {
  if (trial) {
    if (const auto folder = files::Dir::open(trial->target.parent_path())) {
      (void)folder->remove_file(kept_name(trial->target));
      (void)folder->remove_file(trial_name(trial->target));
      (void)folder->sync();
    }
  }
  const char* pipe = std::getenv(started_variable);
  if (!pipe) return;
  const int fd = std::atoi(pipe);
  ::unsetenv(started_variable);  // Not for what this program starts in turn.
  if (fd <= STDERR_FILENO) return;
  (void)::write(fd, "1", 1);
  ::close(fd);
}

bool started_after_undone_update() {
  const bool undone = std::getenv(undone_variable) != nullptr;
  ::unsetenv(undone_variable);
  return undone;
}

}  // namespace vorlen::updater
