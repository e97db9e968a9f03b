#pragma once

#include <span>

#include "base/embedded_file.h"

namespace vorlen::catalog {

// The files in `migrations/`, in order of name.
std::span<const EmbeddedFile> migration_files();

}  // namespace vorlen::catalog
