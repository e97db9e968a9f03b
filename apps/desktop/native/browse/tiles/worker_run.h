#pragma once

#include "base/clock.h"
#include "native/browse/tiles/worker_wire.h"
#include "native/platform/child_process.h"

namespace vorlen::tile_protocol {

struct WorkerLaunch {
  Path program = platform::running_program();
  Duration time_limit = std::chrono::seconds(30);
};

struct WorkerJob {
  Bytes source;
  preview::Orientation orientation = preview::Orientation::unknown;
  bool embedded_wanted = false;  // The picture asked for is a RAW file's JPEG,
  bool find_embedded = false;    // and `source` is still the whole file.
};

// Has a worker process build the pyramid of `key` in the store at `store_root`, holding the decode
// turn on its behalf. Whatever the worker does, it is gone afterwards and has left nothing
// unfinished behind.
preview::TileResult<void> run_child(const WorkerLaunch& launch, const Path& store_root,
                                    const std::string& key, const WorkerJob& job,
                                    const CancellationToken& cancel);

// Whether the worker crashed, hung or broke the protocol.
bool is_worker_fault(const preview::TileResult<void>& outcome);

}  // namespace vorlen::tile_protocol
