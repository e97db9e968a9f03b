#pragma once

#include <string>

#include "testing/temp_dir.h"

namespace vorlen::testing {

// A key pair of the real `minisign` program, which signs what a test publishes.
class MinisignKey {
 public:
  MinisignKey();

  // The base64 line of the public key, as the build settings hold it.
  std::string public_line() const;
  // The two lines of the public key file.
  std::string public_file() const;
  // The text of a detached signature of `bytes`; `legacy` signs them without hashing first.
  std::string sign(ByteView bytes, std::string_view trusted_comment = "published",
                   bool legacy = false) const;

 private:
  TempDir folder_;
};

}  // namespace vorlen::testing
