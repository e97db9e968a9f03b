#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/descriptor.h"

// This process and its user.
namespace vorlen::platform {

// Ignores broken pipes, raises the limit on open files and picks how the page is painted. Called
// before any thread starts.
void prepare_process();

std::optional<Path> home_folder();
// Where applications keep their data for this user.
std::optional<Path> user_data_folder();
// A folder for sockets and locks that only this user can enter.
IoResult<Path> user_runtime_folder();
std::optional<std::string> user_name();

// Whether this process has a file or a folder open at or beneath `folder`, judged by the paths of
// its descriptors, so that nothing on that drive is asked.
bool has_open_beneath(const Path& folder);

// Where this program was started from, even if an update has replaced it since.
Path executable_path();

// For the end of the process, once the window's loop, which heard them until then, has ended:
// SIGTERM, SIGINT and SIGHUP are noted from now on, and `ending_signal` tells the first one.
void note_ending_signals();
std::optional<int> ending_signal();
// From now on such a signal ends the process at once, as does one noted already; with the status
// that tells the signal.
void end_at_signal();
// What an end at such a signal, or `end_letting_go`, lets go of first: a thread that a drive holds
// in the kernel keeps the process, with every file that it has open, past its end. The locks on
// `unlocked` are let go of, and the descriptors `closed` are closed, for a lock that another
// process shares and keeps. Given once, before `end_at_signal`. What is closed must stay open
// until the end; a number of `unlocked` closed meanwhile unlocks whatever file has it then.
void let_go_at_end(std::vector<int> unlocked, std::vector<int> closed);
// Ends the process with `status`, once it has let go of what `let_go_at_end` gave.
[[noreturn]] void end_letting_go(int status);

}  // namespace vorlen::platform
