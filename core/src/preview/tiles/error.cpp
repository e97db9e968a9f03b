/*
 * Maps codec and preview failures onto the kinds of `TileError`, with `decode_failed` for whatever
 * has no closer match, and turns a cancelled token into an error.
 */
#include "preview/tiles/error.h"

namespace vorlen::preview {

TileError::TileError(const RawFfiError& error) : kind(Kind::decode_failed) {
  if (error.kind == RawFfiError::Kind::too_large || error.kind == RawFfiError::Kind::allocation) {
    kind = Kind::memory_budget;
  }
}

TileError::TileError(const PreviewError& error) : kind(Kind::decode_failed) {
  if (error.kind == PreviewError::Kind::cancelled) kind = Kind::cancelled;
  // A codec error outranks cancellation: its kind replaces the one set above.
  if (error.codec) kind = TileError(*error.codec).kind;
}

TileResult<void> check_cancel(const CancellationToken& cancel) {
  if (cancel.is_cancelled()) return fail(TileError::Kind::cancelled);
  return {};
}

}  // namespace vorlen::preview
