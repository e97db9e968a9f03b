/*
 * Runs exiftool through the shell and reads its output to the end before `pclose` gives the exit
 * status; a nonzero status throws instead of returning what was printed.
 */
#include "testing/exiftool.h"

#include <fmt/core.h>

#include <cstdio>
#include <stdexcept>

#include "base/text.h"

namespace vorlen::testing {

std::string exiftool(std::string_view arguments, const Path& file) {
  const std::string command = fmt::format("exiftool -q -n -s3 {} '{}'", arguments, file.native());
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("could not run " + command);
  std::string printed;
  // An int keeps EOF apart from a 0xFF byte.
  for (int c = 0; (c = std::fgetc(pipe)) != EOF;) printed += static_cast<char>(c);
  if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
  return text::replace_all(text::trim(printed), "\n", "|");
}

}  // namespace vorlen::testing
