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

// Where this program was started from, even if an update has replaced it since.
Path executable_path();

}  // namespace vorlen::platform
