#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorlen {

// Fills `bytes` from the system's secure generator; false when it cannot.
[[nodiscard]] bool try_fill_random(std::span<std::uint8_t> bytes);
// The same, for callers to whom a failing generator is a defect: it throws.
void fill_random(std::span<std::uint8_t> bytes);

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  static Uuid v4();
  // A random id made of `random`, which comes from the secure generator.
  static Uuid v4_of(const std::array<std::uint8_t, 16>& random);
  // Ordered by time. Each is greater than the last of this process, also within one millisecond.
  static Uuid v7();
  // Takes the hyphenated and the simple form, in either case.
  static std::optional<Uuid> parse(std::string_view text);
  // Also takes the braced and the URN forms, as files that others may have written can hold.
  static std::optional<Uuid> parse_any_form(std::string_view text);

  int version() const { return bytes[6] >> 4; }
  // Lower case with hyphens.
  std::string text() const;
  // 32 lower-case hex digits.
  std::string simple() const;

  auto operator<=>(const Uuid&) const = default;
};

// The id of a new catalog record.
inline std::string new_uid() {
  return Uuid::v7().text();
}

}  // namespace vorlen
