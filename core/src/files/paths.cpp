/*
 * Compares paths component by component, so that /a/bc does not lie below /a/b and a trailing
 * separator changes nothing.
 */
#include "files/paths.h"

namespace vorlen::files {

std::optional<Path> relative_below(const Path& path, const Path& folder) {
  // An empty folder has no components to differ and would match every path.
  if (folder.empty()) return std::nullopt;
  auto part = path.begin();
  for (const Path& expected : folder) {
    if (expected.empty()) continue;  // Stands for a trailing separator.
    if (part == path.end() || *part != expected) return std::nullopt;
    ++part;
  }
  Path rest;
  for (; part != path.end(); ++part) {
    if (!part->empty()) rest /= *part;
  }
  return rest;
}

}  // namespace vorlen::files
