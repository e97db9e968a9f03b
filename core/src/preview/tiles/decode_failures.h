#pragma once

#include <deque>

#include "base/guarded.h"
#include "base/hash.h"
#include "preview/tiles/error.h"

namespace vorlen::preview {

// The last sources that could not be decoded, so that looking at such a photo again does not try
// again. Any thread may use it.
class DecodeFailures {
 public:
  static Hash256 source_identity(ByteView source);

  // The failure of this very source. That of another source under the key is forgotten.
  TileResult<void> recall(std::string_view key, const Hash256& identity);
  // Remembers what a decoder is to blame for; any other outcome clears the key.
  void record(std::string_view key, const Hash256& identity, const TileResult<void>& outcome);

 private:
  struct Entry {
    std::string key;
    Hash256 identity;
    TileError::Kind kind;
  };

  Guarded<std::deque<Entry>> entries_;  // Oldest first.
};

}  // namespace vorlen::preview
