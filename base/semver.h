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

  // Strict: three numbers, no leading zeros, no "v" and no white space.
  static std::optional<Version> parse(std::string_view text);

  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version&) const = default;
};

}  // namespace vorlen
