#pragma once

#include <string>
#include <vector>

namespace vorlen::tile_protocol {

// If the arguments ask for it, this process is a tile worker: it builds one pyramid and ends.
// Otherwise this returns at once.
void run_worker_if_requested(const std::vector<std::string>& arguments);

}  // namespace vorlen::tile_protocol
