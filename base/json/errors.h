#pragma once

#include <span>
#include <string_view>

#include "base/json/value.h"

// The wording of everything that a reader can refuse. `expected` is the reader's word for what it
// takes, such as "a string" or "u32".
namespace vorlen::json {

using Status = Result<void, Error>;
using Names = std::span<const std::string_view>;

// "integer `3`", "sequence", "map" and so on.
std::string describe(const Value& value);

Error invalid_type(const Value& found, std::string_view expected);
Error invalid_value(const Value& found, std::string_view expected);
Error invalid_length(std::size_t found, std::string_view expected);
// For a sequence with more elements than the `wanted` ones, which were all good.
Error too_many_elements(std::size_t found, std::size_t wanted);
// For a sequence that ends before the `wanted` fields of `record` do.
Error too_few_elements(std::size_t found, std::string_view record, std::size_t wanted);

Error unknown_field(std::string_view key, Names known);
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
Error unknown_variant(std::string_view name, Names known);

}  // namespace vorlen::json
