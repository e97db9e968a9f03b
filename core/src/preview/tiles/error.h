#pragma once

#include "base/cancellation.h"
#include "preview/error.h"
#include "preview/tiles/worker_diag.h"

namespace vorlen::preview {

using worker_diag::CacheStep;

// Why there is no tile or no pyramid.
struct TileError {
  enum class Kind {
    invalid_key,
    invalid_tile,
    descriptor_required,
    cancelled,
    timeout,
    memory_budget,
    source_unavailable,
    source_not_answering,  // Its drive did not answer the read in time.
    decode_failed,
    worker,
    unsupported_raw,
    cache,
  };

  Kind kind;
  // Of a `cache` error.
  CacheStep step = CacheStep::unknown;
  IoError io;

  TileError(Kind kind) : kind(kind) {}
  TileError(CacheStep step, IoError io) : kind(Kind::cache), step(step), io(std::move(io)) {}
  TileError(const RawFfiError& error);
  TileError(const PreviewError& error);
};

template <class T>
using TileResult = Result<T, TileError>;

// The result of a file operation that is part of `step`.
template <class T>
TileResult<T> during(CacheStep step, IoResult<T> result) {
  return std::move(result).map_error(
      [&](IoError error) { return TileError(step, std::move(error)); });
}

TileResult<void> check_cancel(const CancellationToken& cancel);

}  // namespace vorlen::preview
