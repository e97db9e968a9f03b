#pragma once

#include "files/labels.h"
#include "native/library/lifecycle/env.h"

namespace vorlen::library {

// The library that the next launch reopens.
struct Remembered {
  Path folder;
  files::DisplayLabel label;
};

// Nothing when `last_library.json` is missing or unusable; it is then left as it is.
std::optional<Remembered> read_last_library(const Env& env);
IoResult<void> write_last_library(const Remembered& library, const Env& env);

}  // namespace vorlen::library
