#pragma once

#include "catalog/edits/selection.h"

// Turning photos. A rotation is 0, 90, 180 or 270 degrees clockwise.
namespace vorlen::catalog {

enum class Turn { clockwise, counter_clockwise };

// Gives the selection a quarter turn. The files of a pair end up alike, even if they were not.
Edited<void> rotate_in(sqlite::Connection& db, ImageIds ids, Turn turn);

// Sets a file and the one it links to, and answers whether either changed. Emits nothing to sync.
Edited<bool> set_rotation_in(sqlite::Connection& db, ImageId id, int degrees);

}  // namespace vorlen::catalog
