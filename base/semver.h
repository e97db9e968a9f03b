#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlen {

// A semantic version, ordered by precedence: a pre-release comes before its release, and build
// metadata does not count.
struct Version {
  std::array<std::uint64_t, 3> numbers{};
  std::vector<std::string> pre_release;
  std::vector<std::string> build;  // Metadata, which precedence ignores.

  // Strict: three numbers, no leading zeros, no "v" and no white space.
  static std::optional<Version> parse(std::string_view text);

  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

// Precedence, and then build metadata: none first, then identifier by identifier, numbers by value
// and before words, and of two equal numbers the one with fewer leading zeros first.
std::strong_ordering release_order(const Version& a, const Version& b);

}  // namespace vorlen
