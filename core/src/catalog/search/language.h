#pragma once

#include "catalog/search/descriptor.h"
#include "catalog/search/error.h"

// What can be typed into the search box:
//
//   beach "first dance" file:0042 shoot:ann camera:r5 lens:50mm
//   date:2024-05 date:2024-05-31 date:unknown after:2024-05-01 before:2024-06-01
namespace vorlen::catalog::search {

// Reads no catalog and folds no case.
Searched<QueryDescriptor> parse(std::string_view text, std::int64_t catalog_revision);

Searched<void> check_length(std::string_view text);

// The capture time at which a day, written exactly as "2024-05-31", begins.
Searched<std::int64_t> exact_day(std::string_view day);

}  // namespace vorlen::catalog::search
