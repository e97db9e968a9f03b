#include "files/digest.h"

#include <fmt/core.h>

#include <algorithm>

namespace vorlen::files {
namespace {

// Enough to hold a large photo whole; past it the system's own read-ahead has grown to full size.
constexpr std::uint64_t readback_ahead_bytes = 32 * 1024 * 1024;

std::string format_fingerprint(std::uint64_t size, std::string_view head_hash) {
  return fmt::format("{}:{}", size, head_hash);
}

}  // namespace

void Digester::update(ByteView bytes) {
  whole_.update(bytes);
  if (size_ < fingerprint_bytes) head_.update(bytes.first(fingerprint_bytes - size_));
  size_ += bytes.size();
}

Digest Digester::finish() const {
  return {whole_.hex(), format_fingerprint(size_, head_.hex()), size_};
}

std::string quick_fp_of(std::uint64_t size, ByteView head) {
  return format_fingerprint(size, blake3_hex(head.first(fingerprint_bytes)));
}

IoResult<std::string> fingerprint(const File& file, std::uint64_t size) {
  Bytes head(std::min<std::uint64_t>(size, fingerprint_bytes));
  TRY(file.read_exact_at(0, head));
  return quick_fp_of(size, head);
}

IoResult<Digest> digest(const File& file, std::span<std::uint8_t> buffer,
                        const DigestProgress& progress) {
  Digester digester;
  while (const std::size_t count = TRY(file.read_at(digester.size(), buffer))) {
    digester.update(buffer.first(count));
    if (progress) TRY(progress(digester.size()));
  }
  return digester.finish();
}

IoResult<Readback> readback(const Dir& dir, std::string_view name, std::span<std::uint8_t> buffer,
                            const DigestProgress& progress) {
  const File file = TRY(dir.open_file(name));
  const bool uncached = TRY(file.drop_cache());
  // Each read would otherwise wait for the disk in turn; with the whole photo asked for at once,
  // the hashing of one piece overlaps the reading of the next. What was dropped is still read from
  // the disk.
  file.start_readahead(readback_ahead_bytes);
  return Readback{TRY(digest(file, buffer, progress)), uncached};
}

}  // namespace vorlen::files
