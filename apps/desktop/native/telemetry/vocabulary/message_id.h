#pragma once

#include <string_view>

// The ids of in-app messages, which reports may carry as they are.
namespace vorlen::content::model {

// 1 to 64 ASCII letters, digits, "_" and "-".
bool valid_id(std::string_view text);

}  // namespace vorlen::content::model
