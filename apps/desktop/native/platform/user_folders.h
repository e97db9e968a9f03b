#pragma once

#include <optional>

#include "files/descriptor.h"

// The user's standard folders, under the names that their desktop gives them. They need not exist.
namespace vorlen::platform {

std::optional<Path> pictures_folder();
std::optional<Path> documents_folder();

}  // namespace vorlen::platform
