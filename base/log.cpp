/*
 * Writes a line and its newline to stderr in one call.
 */
#include "base/log.h"

#include <cstdio>

namespace vorlen {

void log_bare(std::string_view line) {
  const std::string whole = std::string(line) + '\n';
  (void)std::fwrite(whole.data(), 1, whole.size(), stderr);
}

}  // namespace vorlen
