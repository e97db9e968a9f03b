/*
 * Drives the installed minisign program as a child process and exchanges keys, data and signatures
 * with it through files in a temporary folder. The constructor makes the key pair that sign() and
 * the readers of the public key use later.
 */
#include "testing/minisign_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

#include "base/text.h"

extern char** environ;

namespace vorlen::testing {
namespace {

void run(std::vector<std::string> arguments) {
  std::vector<char*> pointers;
  // These point into the strings of `arguments`, which must stay unchanged until the spawn.
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const int error = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // The child is waited for only if the spawn succeeded. Death by a signal counts as failure, as
  // does an exit code other than 0.
  if (error != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    throw std::runtime_error("minisign failed: " + arguments[1]);
  }
}

}  // namespace

MinisignKey::MinisignKey() {
  run({"/usr/bin/minisign", "-G", "-W", "-p", folder_ / "key.pub", "-s", folder_ / "key.sec"});
}

std::string MinisignKey::public_file() const {
  return folder_.read("key.pub");
}

std::string MinisignKey::public_line() const {
  // Without the trim, a newline at the end would make the last piece empty.
  return std::string(text::split(text::trim(public_file()), '\n').back());
}

std::string MinisignKey::sign(ByteView bytes, std::string_view trusted_comment, bool legacy) const {
  // The names are the same for each call, so a later signature replaces an earlier one.
  const Path file = folder_.write("file", bytes);
  std::vector<std::string> command = {"/usr/bin/minisign",
                                      "-S",
                                      "-s",
                                      folder_ / "key.sec",
                                      "-m",
                                      file,
                                      "-x",
                                      folder_ / "file.minisig",
                                      "-t",
                                      std::string(trusted_comment)};
  if (legacy) command.emplace_back("-l");
  run(command);
  return folder_.read("file.minisig");
}

}  // namespace vorlen::testing
