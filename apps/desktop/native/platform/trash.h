#pragma once

#include <memory>

#include "catalog/edits/removal/trash.h"

namespace vorlen::platform {

// The user's trash, as the desktop's file manager shows it. It needs no window.
std::shared_ptr<catalog::TrashMover> native_trash();

}  // namespace vorlen::platform
