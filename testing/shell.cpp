/*
 * Runs a shell command through `popen`, reading its output to the end before keeping the first
 * line, and quotes paths for such commands.
 */
#include "testing/shell.h"

#include <array>
#include <cstdio>
#include <memory>

namespace vorlen::testing {

std::optional<std::string> run(const std::string& command) {
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen((command + " 2>/dev/null").c_str(), "r"),
                                                pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) out += buffer.data();
  // Releasing the pipe keeps its deleter from closing it a second time; a nonzero status discards
  // whatever was printed.
  if (pclose(pipe.release()) != 0) return std::nullopt;
  if (const auto end = out.find('\n'); end != std::string::npos) out.resize(end);
  return out;
}

std::string quoted(const std::filesystem::path& path) {
  return "'" + path.native() + "'";
}

}  // namespace vorlen::testing
