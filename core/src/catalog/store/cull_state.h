#pragma once

#include <array>
#include <cstdint>

#include "base/exported_enum.h"
#include "base/sqlite/statement.h"

namespace vorlen::catalog {

// The photographer's verdict on a photo: a number in the catalog, a word everywhere else.
EXPORTED_ENUM(CullState, "CullDto", unflagged, pick, maybe, reject);

// How many photos have each verdict.
struct CullCounts {
  std::array<std::uint64_t, 4> by_state{};

  std::uint64_t& operator[](CullState state) { return by_state[static_cast<std::size_t>(state)]; }
  std::uint64_t operator[](CullState state) const {
    return by_state[static_cast<std::size_t>(state)];
  }
  std::uint64_t decided() const { return by_state[1] + by_state[2] + by_state[3]; }
  std::uint64_t total() const { return by_state[0] + decided(); }

  bool operator==(const CullCounts&) const = default;
};

}  // namespace vorlen::catalog

template <>
inline constexpr bool vorlen::sqlite::stored_as_number<vorlen::catalog::CullState> = true;
