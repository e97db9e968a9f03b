#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/record.h"
#include "base/text.h"
#include "catalog/store/cull_state.h"
#include "catalog/store/logical_photo.h"

// How photos are named and paged on the way to and from the interface.
namespace vorlen::browse {

using OptionalDecimal = std::optional<json::Decimal>;

constexpr std::uint32_t max_page_size = 500;

constexpr bool is_page_size(std::uint32_t limit) {
  return limit >= 1 && limit <= max_page_size;
}

// The last row of a page, which the interface sends back to get the next.
struct KeysetCursorDto {
  std::optional<std::string> capture_ts;
  std::string id;
};
JSON_RECORD(KeysetCursorDto, capture_ts, id);

inline KeysetCursorDto cursor_at(std::optional<std::int64_t> capture_ts, catalog::ImageId id) {
  return {capture_ts ? std::optional(std::to_string(*capture_ts)) : std::nullopt,
          std::to_string(id)};
}

// A decimal number above 0. A plus sign and leading zeros are allowed.
inline std::optional<catalog::ImageId> positive_id(std::string_view text) {
  const auto id = text::parse_integer<catalog::ImageId>(text);
  return id > 0 ? id : std::nullopt;
}

// The grid's commands carry a verdict as its number, and the others as its word.
inline std::uint8_t cull_number(catalog::CullState cull) {
  return std::to_underlying(cull);
}
inline bool is_cull_number(std::optional<std::uint8_t> number) {
  return number <= cull_number(catalog::CullState::reject);
}
inline std::optional<catalog::CullState> cull_of(std::optional<std::uint8_t> number) {
  return number ? std::optional(static_cast<catalog::CullState>(*number)) : std::nullopt;
}

template <class Ids>
std::vector<json::Decimal> decimals(const Ids& ids) {
  return {ids.begin(), ids.end()};
}

// Each of `items` passed through `convert`.
template <class Items, class Convert>
auto converted(const Items& items, Convert convert) {
  std::vector<decltype(convert(*items.begin()))> results;
  results.reserve(items.size());
  for (const auto& item : items) results.push_back(convert(item));
  return results;
}

// Where the picture scheme serves a preview, without the scheme's origin. Previews that were made
// again, because their original changed, are served under a new path, since the window keeps a
// full preview by its address.
inline std::string preview_path(catalog::ImageId id, std::string_view uid, std::string_view size,
                                std::int64_t revision = 0) {
  const std::string made_again = revision > 0 ? std::to_string(revision) + "/" : "";
  return "/preview/" + std::to_string(id) + "/" + made_again + std::string(uid) + "/" +
         std::string(size);
}

}  // namespace vorlen::browse
