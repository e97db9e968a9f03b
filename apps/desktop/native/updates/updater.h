#pragma once

#include <chrono>

#include "base/bytes.h"
#include "base/io_error.h"
#include "base/semver.h"
#include "files/descriptor.h"

// Finds, fetches and puts in place a new version of this program. A release is one executable,
// published with a minisign signature that the update key must verify before and at installing,
// and whose trusted comment "vorlen VERSION PLATFORM" must name the version and platform offered.
//
// The release manifest at a channel's address:
//   {"version": "2.0.1", "platforms": {"linux-x86_64": {"url": "https://…", "signature": "…"}}}
namespace vorlen::updater {

// The manifest's name for the platform that this build runs on.
std::string_view platform_key();

// What a check offers: the version and where to get it.
struct Update {
  std::string current_version;  // Of the running build, which the release must be newer than.
  std::string version;
  std::string url;
  std::string signature;  // The text of the minisign signature file.
  std::chrono::seconds timeout{30};
};

enum class Failure {
  io,               // An input or output error of the installation, in `UpdaterError::io`.
  network,          // No answer, or an answer outside 200 to 299.
  manifest,         // A manifest that cannot be read, or has nothing for this platform.
  signature,        // The bytes are not the key's, or not signed for this version and platform.
  invalid_archive,  // The bytes are no program for this platform.
  recovery_failed,  // The old program could not be put back.
};

struct UpdaterError {
  Failure failure = Failure::network;
  std::optional<IoError> io;
};

struct Updater {
  std::string endpoint;
  std::string public_key;  // The key's base64 line, or its two lines.
  std::chrono::seconds timeout{30};

  // A newer release than `running`, or nothing.
  Result<std::optional<Update>, UpdaterError> check(const Version& running) const;
  // The release's bytes, once its signature is checked.
  Result<Bytes, UpdaterError> download(const Update& update) const;
  // Checks the bytes again, writes them beside `target` and renames them into its place. The
  // program they replace is kept beside it, under `kept_previous`, until the new one has started.
  Result<void, UpdaterError> install(const Update& update, ByteView bytes,
                                     const Path& target) const;
};

// Where an installation keeps the program that it replaced.
Path kept_previous(const Path& target);
// What marks that the program at `target` has been launched since it was installed.
Path trial_mark(const Path& target);

// A descriptor that the program started in this one's place is given open, with an environment
// entry of the name in `entry` that tells it the number that it has there.
struct Passed {
  int fd = -1;
  std::string entry;  // "NAME=value"
};

// Starts the program at `target` in place of this process, which has shut down. While the
// previous program is kept beside it, the new one has `limit` to say that it runs (`say_started`)
// before the kept one is dropped; should it end or stay silent, the kept one is put back and
// started instead, told that the update was undone. Only the new program is given `passed`: the
// previous one, which may not know it, starts without. Returns only when nothing could be
// started, with `recovery_failed` when the previous program could not be put back.
UpdaterError restart_installed(const Path& target, std::chrono::milliseconds limit,
                               const std::optional<Passed>& passed = std::nullopt);

// The first launch of a program that an update put in place, however it was started, until it
// says that it runs.
struct Trial {
  Path target;
  std::optional<UpdaterError> failed;  // What kept this launch from marking or ending the trial.
};

// Asked before set-up by the launch that is the running instance of the program at `target`.
// While the previous program is kept beside it, the first launch is the trial; a later launch
// that finds a trial never ended puts the previous program back and starts it in place of this
// process, with `arguments`, told that the update was undone. Nothing when no update is kept;
// a trial with `failed` when the previous program could not be put back or started, and this
// program runs on.
std::optional<Trial> begin_trial(const Path& target, const std::vector<std::string>& arguments);

// Ends `trial`, so that the previous program is no longer kept, and tells the program that started
// this one, when it waits to hear it, that this one runs.
void say_started(const std::optional<Trial>& trial);

// Whether this program was started again because the update put in its place did not start.
// Asked once, at start-up.
bool started_after_undone_update();

}  // namespace vorlen::updater
