/*
 * Turns a failure into an exception whose text starts with the place that asked.
 */
#include "testing/must.h"

#include <fmt/core.h>

#include <stdexcept>

namespace vorlen::testing {

void throw_failure(const std::string& why, const std::source_location& where) {
  throw std::runtime_error(fmt::format("{}:{}: {}", where.file_name(), where.line(), why));
}

}  // namespace vorlen::testing
