#pragma once

#include <optional>
#include <string>

#include "base/io_error.h"
#include "base/named_enum.h"

// The one line by which a failing tile worker tells its parent why. It holds fixed words and an
// error number, never a path or a message, so it can be reported as it is.
namespace vorlen::preview::worker_diag {

NAMED_ENUM(Reason, unknown, memory_budget, cache_error, cancelled, unsupported_raw, decode_failed,
           bad_request, worker, panic);

// The operation of the tile store that failed.
NAMED_ENUM(CacheStep, unknown, root_open, version_dir, shard_dir, remove_stale, tmp_dir, tile_write,
           meta_write, rename, evict, other);

NAMED_ENUM(IoKind, unknown, not_found, permission_denied, already_exists, storage_full,
           invalid_input, interrupted, would_block, timed_out, invalid_data, unexpected_eof, other);

// The class of a worker's exit status other than 0.
NAMED_ENUM_AS(ExitCode, (one, "1"), (two, "2"), (three, "3"), (four, "4"), (five, "5"), (six, "6"),
              (panic, "101"), (other, "other"));

struct Diagnostic {
  Reason reason = Reason::unknown;
  CacheStep step = CacheStep::unknown;
  IoKind kind = IoKind::unknown;
  std::optional<std::string> os;  // The errno, in decimal.

  bool operator==(const Diagnostic&) const = default;
};

// How much of the end of a worker's standard error is searched for the line.
constexpr std::size_t tail_bytes = 4096;

// Without a line end.
std::string format_diag(const Diagnostic& diagnostic);
// The last such line in `output`. What is missing, damaged or unfamiliar reads as `unknown`.
Diagnostic parse_diag(std::string_view output);

// Whether `text` is one to five digits.
bool valid_os(std::string_view text);
IoKind io_kind(const IoError& error);

}  // namespace vorlen::preview::worker_diag
