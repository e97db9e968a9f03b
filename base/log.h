#pragma once

#include <fmt/core.h>

#include <string_view>
#include <utility>

namespace vorlen {

// Writes one line to standard error, in one piece.
void log_bare(std::string_view line);

// Writes a diagnostic line that starts with "vorlen: ".
template <class... Args>
void log_line(fmt::format_string<Args...> format, Args&&... args) {
  log_bare("vorlen: " + fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace vorlen
