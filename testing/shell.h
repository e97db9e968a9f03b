#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vorlen::testing {

// Runs a command line whose words are our own paths and fixed words, as the rigs that make disks
// do; answers the first line it printed, or nothing when it failed.
std::optional<std::string> run(const std::string& command);

// A path as one word of such a command line.
std::string quoted(const std::filesystem::path& path);

}  // namespace vorlen::testing
