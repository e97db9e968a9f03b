#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "files/descriptor.h"

namespace vorlen::testing {

// The folder of real camera files, which are other people's work and so not in the repository.
// Empty when there is none.
inline Path real_photos() {
  const char* folder = std::getenv("VORLEN_TEST_PHOTOS");
  return folder != nullptr ? folder : "";
}

}  // namespace vorlen::testing

#define SKIP_WITHOUT_REAL_PHOTOS() \
  if (::vorlen::testing::real_photos().empty()) GTEST_SKIP() << "VORLEN_TEST_PHOTOS is not set"
