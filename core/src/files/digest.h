#pragma once

#include <functional>

#include "base/hash.h"
#include "files/dir.h"

// The full hash proves what a file holds. The quick fingerprint, its size and the hash of its
// beginning, only nominates files that may be the same.
namespace vorlen::files {

constexpr std::size_t fingerprint_bytes = 65536;

struct Digest {
  std::string hash;
  std::string quick_fp;
  std::uint64_t size = 0;

  bool operator==(const Digest&) const = default;
};

// The digest of data that arrives in pieces.
class Digester {
 public:
  void update(ByteView bytes);
  std::uint64_t size() const { return size_; }
  Digest finish() const;

 private:
  Blake3 whole_;
  Blake3 head_;
  std::uint64_t size_ = 0;
};

// `head` is the beginning of a file of `size` bytes.
std::string quick_fp_of(std::uint64_t size, ByteView head);
IoResult<std::string> fingerprint(const File& file, std::uint64_t size);

// Told how many bytes have been read so far. Its error ends the reading, which is how to cancel.
using DigestProgress = std::function<IoResult<void>(std::uint64_t bytes)>;

// Reads the whole file through `buffer`.
IoResult<Digest> digest(const File& file, std::span<std::uint8_t> buffer,
                        const DigestProgress& progress = nullptr);

struct Readback {
  Digest digest;
  bool uncached = false;  // If not, the bytes may have come from memory rather than from the disk.
};

// Reads a file that was just written back from the disk, to verify it.
IoResult<Readback> readback(const Dir& dir, std::string_view name, std::span<std::uint8_t> buffer,
                            const DigestProgress& progress = nullptr);

}  // namespace vorlen::files
