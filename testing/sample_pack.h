#pragma once

#include <optional>
#include <string>
#include <vector>

// Sample packs for tests, as `scripts/sample-pack` makes them, and ways to spoil them.
namespace vorlen::testing {

struct PackEntry {
  std::string name;  // Within the archive.
  std::string contents;
  std::optional<std::uint32_t> unix_mode = 0100644;  // Nothing leaves the bits out.
  // Stored as one deflated run of this many zeros in place of `contents`.
  std::uint64_t zeros = 0;
};

// "sample-pack-v1/manifest.json" and 76 small JPEGs.
std::vector<PackEntry> sample_pack_entries();

// The manifest of `photos`, which are named without the pack's folder.
std::string manifest_of(const std::vector<PackEntry>& photos);

// The bytes of a zip archive of `entries`, in their order.
std::string zip_of(const std::vector<PackEntry>& entries);

}  // namespace vorlen::testing
