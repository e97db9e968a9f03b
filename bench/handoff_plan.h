#pragma once

#include <string>
#include <string_view>

#include "base/json/value.h"

namespace vorlen::bench {

// The arguments of `handoff_prepare` for a package of the whole library's photos of `status`.
std::string library_package_plan(const json::Value& destination_token, std::string_view status);

}  // namespace vorlen::bench
