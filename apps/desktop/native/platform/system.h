#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"

// What reports need to know about this computer and this program.
namespace vorlen::platform {

struct SystemFacts {
  std::string name;  // Such as "debian".
  std::string version;
  std::string architecture;
};

const SystemFacts& system_facts();

// The names of the folders under which drives are mounted now.
std::vector<std::string> volume_names();

// A monotonic reading that, unlike `Clock::now`, goes on while the computer sleeps.
std::chrono::nanoseconds time_since_boot();

// Where this program lies in memory, and the id by which its symbols are found.
struct ProgramImage {
  std::uint64_t address = 0;
  std::uint64_t size = 0;
  Bytes build_id;
};

const ProgramImage& program_image();

// The call stack, innermost first, at the last exception that this thread threw.
std::vector<std::uint64_t> last_throw_stack();

}  // namespace vorlen::platform
