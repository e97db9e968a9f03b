#pragma once

#include <optional>
#include <string>
#include <string_view>

// Names that Linux, macOS and Windows all accept, since a library's drive travels between them.
namespace vorlen::import {

constexpr std::size_t max_name_bytes = 255;

bool is_forbidden_in_name(char32_t point);
// Composed, with "_" for each character that is forbidden, a control or invisible.
std::string clean_value(std::string_view text);
// A whole name that is neither hidden nor a device's. Nothing when no more than blanks are left.
std::optional<std::string> finish_name(std::string_view text,
                                       std::size_t max_bytes = max_name_bytes);
std::string finish_extension(std::string_view extension);
// Equal for names that some file system would take for the same.
std::string collision_key(std::string_view name);

}  // namespace vorlen::import
