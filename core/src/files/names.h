#pragma once

#include <string>
#include <string_view>

#include "base/io_error.h"

// File names, and relative paths as ledgers store them: components joined by "/".
namespace vorlen::files {

// 16 lower-case hex digits that nobody can predict.
std::string random_name();
// Whether `name` is `prefix` followed by exactly that many hex digits.
bool is_random_name(std::string_view name, std::string_view prefix, std::size_t digits = 16);
// ".vorlen-partial-<tag>-<random name>". The tag lets a job recognise its own.
std::string temp_name(std::string_view tag);
bool is_temp_name(std::string_view name, std::string_view tag);

// "IMG_0001.CR3" as "IMG_0001_2.CR3", with the stem cut so that the name has at most 255 bytes.
std::string with_suffix(std::string_view name, std::uint32_t number);
// The number that `with_suffix` gave a name: the digits after its last "_", or 1 when there are
// none.
std::uint32_t suffix_number(std::string_view name);

struct SplitPath {
  std::string_view folder;  // Empty at the top.
  std::string_view name;
};

// Refuses a path with an empty component, ".", "..", a backslash or a NUL.
IoResult<SplitPath> split(std::string_view path);

std::string join(std::string_view folder, std::string_view name);
// What stands before the last "/", and after it.
std::string_view dir_of(std::string_view path);
std::string_view name_of(std::string_view path);

}  // namespace vorlen::files
