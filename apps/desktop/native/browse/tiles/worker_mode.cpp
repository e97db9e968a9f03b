/*
 * Runs the process as a tile worker when its arguments say so, building one pyramid from a picture
 * that arrives on stdin. build reads the header and the source, waits for the decode turn and
 * hands the bytes to a TileStore. Stdout carries the single-letter words of the protocol, and the
 * exit status tells the outcome.
 */
#include "native/browse/tiles/worker_mode.h"

#include <cstdio>
#include <cstdlib>

#include "base/log.h"
#include "native/browse/tiles/worker_wire.h"
#include "native/platform/child_process.h"
#include "preview/tiles/tile_store.h"

namespace vorlen::tile_protocol {
namespace {

using namespace preview;
using Kind = TileError::Kind;

std::optional<Bytes> receive(std::size_t length) {
  std::optional<Bytes> bytes = try_zeroed(length).ok();
  // Reading one item of `length` bytes makes a short read count as a failure. A length of 0 is
  // left out because fread then answers 0 even though nothing went wrong.
  if (!bytes || (length > 0 && std::fread(bytes->data(), length, 1, stdin) != 1))
    return std::nullopt;
  return bytes;
}

// Without the flush the letter could stay in stdout's buffer while both processes wait for each
// other.
bool tell(std::string_view word) {
  return std::fwrite(word.data(), word.size(), 1, stdout) == 1 && std::fflush(stdout) == 0;
}

TileResult<void> await_decode_turn() {
  if (!tell(wire::ask)) return fail(Kind::worker);
  const std::optional<Bytes> answer = receive(wire::grant.size());
  if (!answer || ByteView(*answer).text() != wire::grant) return fail(Kind::cancelled);
  return {};
}

// A RAW file without a JPEG stays as it is, and is developed instead.
void swap_for_embedded_jpeg(Bytes& source, Orientation& orientation) {
  CodecResult<Bytes> embedded = embedded_thumbnail_jpeg_bytes_from(source);
  if (!embedded) return;
  orientation =
      effective_raw_orientation(raw_container_orientation(source), jpeg_orientation(*embedded));
  source = std::move(*embedded);
}

// A failure need not release the turn: the application takes it back when the worker has ended.
TileResult<void> build(const std::vector<std::string>& arguments) {
  if (arguments.size() != 3) return fail(Kind::invalid_key);
  // A header cut short becomes empty bytes, which decode refuses like one that is out of range.
  auto header = wire::Header::decode(receive(wire::Header::size).value_or(Bytes()));
  if (!header) return fail(Kind::memory_budget);
  std::optional<Bytes> source = receive(header->source_bytes);
  if (!source) return fail(Kind::worker);

  // The whole source has arrived before the turn is asked for, so no turn is held during the
  // transfer.
  TRY(await_decode_turn());
  if (header->find_embedded) swap_for_embedded_jpeg(*source, header->orientation);
  TileStore store(arguments[1]);
  // The application holds the decode permit for this process, hence skip_permit.
  TRY(store.ensure_from_bytes(arguments[2], {.source = *source,
                                             .hint = header->orientation,
                                             .decode = {.skip_permit = true},
                                             .on_decoded = [] { tell(wire::release); }}));
  return {};
}

[[noreturn]] void leave(const wire::Farewell& farewell) {
  log_bare(worker_diag::format_diag(farewell.diagnostic));
  std::_Exit(farewell.exit_status);
}

}  // namespace

void run_worker_if_requested(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments.front() != wire::flag) return;
  platform::die_with_parent();
  // An uncaught exception thus ends with panic_status, which the application reads as a worker
  // fault.
  std::set_terminate([] { leave({wire::panic_status, {worker_diag::Reason::panic}}); });

  const TileResult<void> built = build(arguments);
  if (!built) leave(wire::farewell_of(built.error()));
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace vorlen::tile_protocol
