#pragma once

#include <string>

#include "files/descriptor.h"

namespace vorlen::testing {

// What exiftool, as an independent reader, prints for `file`: values only, numbers unconverted, and
// the lines joined by "|". `arguments` go through the shell.
std::string exiftool(std::string_view arguments, const Path& file);

}  // namespace vorlen::testing
