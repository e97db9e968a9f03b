#pragma once

#include "handoff/writer/manifest.h"

namespace vorlen::handoff {

// The contents of one output. A plain copy streams from its original; all else is made in memory.
class OutputData {
 public:
  // Nothing is ever made from a file that has changed since planning. Any thread may call.
  static WriterResult<OutputData> of(const WriterOutput& output, const files::LibraryRoots& roots);

  std::uint64_t size() const { return stream_ ? stream_->planned.stamp.bytes : bytes_.size(); }
  // Whether its pieces are read from its original, rather than from memory.
  bool streams() const { return stream_.has_value(); }
  // A rendition made from only what could be read of its original's picture data.
  bool partly_read() const { return partly_read_; }
  // A plain copy keeps its original's.
  std::optional<files::FileTime> modified() const;
  // The next piece, which may lie in `buffer`. It is empty at the end, where a streamed original is
  // checked once more.
  IoResult<ByteView> read(std::span<std::uint8_t> buffer);

 private:
  struct Stream {
    PlannedSource planned;
    files::PinnedSource file;
  };

  Bytes bytes_;
  bool partly_read_ = false;
  std::optional<Stream> stream_;
  std::uint64_t offset_ = 0;
};

}  // namespace vorlen::handoff
