/*
 * Reads a file chunk by chunk on a member thread, and joins that thread before the file is handed
 * back to the caller.
 */
#include "files/read_ahead.h"

#include <vector>

namespace vorlen::files {

ReadAhead::ReadAhead(File file, std::uint64_t bytes)
    : file_(std::move(file)), reader_([this, bytes](const std::stop_token& stop) {
        std::vector<std::uint8_t> chunk(chunk_bytes);
        for (std::uint64_t read = 0; read < bytes;) {
          if (stop.stop_requested()) return;
          const std::size_t want = std::min<std::uint64_t>(chunk.size(), bytes - read);
          const IoResult<std::size_t> got = file_.read_at(read, std::span(chunk).first(want));
          if (!got || *got == 0) break;
          read_ = read += *got;
        }
        // Reached at the bound, at the end of the file or after a failed read; a stop returns
        // earlier and leaves it false.
        ended_ = true;
      }) {}

File ReadAhead::take() && {
  reader_.request_stop();
  if (reader_.joinable()) reader_.join();
  return std::move(file_);
}

}  // namespace vorlen::files
