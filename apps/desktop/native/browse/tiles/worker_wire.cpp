/*
 * Translates between the values that the application and its worker use and what passes between
 * the two processes. Header travels as ten bytes ahead of the source. A failure leaves the worker
 * through farewell_of as an exit status with a diagnostic, and outcome_of turns the status back
 * into a result.
 */
#include "native/browse/tiles/worker_wire.h"

#include "preview/tiles/tile_source.h"

namespace vorlen::tile_protocol::wire {
namespace {

using preview::TileError;
using preview::worker_diag::Reason;
using Kind = TileError::Kind;

// Numbered from 0, so `built` equals the EXIT_SUCCESS a finished worker ends with. farewell_of and
// outcome_of must agree on these numbers.
enum Status {
  built,
  refused,
  memory_budget,
  cache_error,
  cancelled,
  unsupported_raw,
  decode_failed
};

preview::worker_diag::Diagnostic cache_diagnostic(const TileError& error) {
  const int os = error.io.os_error;
  return {Reason::cache_error, error.step, preview::worker_diag::io_kind(error.io),
          os != 0 ? std::optional(std::to_string(os)) : std::nullopt};
}

}  // namespace

// Bytes 0 to 7 hold the length, lowest byte first, byte 8 the orientation and byte 9 the flag. A
// source of 258 bytes starts with 2, 1 and six zeros.
Bytes Header::encode() const {
  Bytes bytes;
  append_number(bytes, source_bytes, Endian::little);
  bytes.push_back(static_cast<std::uint8_t>(orientation));
  bytes.push_back(find_embedded ? 1 : 0);
  return bytes;
}

std::optional<Header> Header::decode(ByteView bytes) {
  const auto length = bytes.u64(0, Endian::little);
  const auto orientation = bytes.u8(8);
  const auto embedded = bytes.u8(9);
  if (!length || !orientation || !embedded) return std::nullopt;
  // Checked before the worker reserves memory for the source, whose length is taken from here.
  if (*length > preview::max_tile_source_bytes || *orientation > 8 || *embedded > 1) {
    return std::nullopt;
  }
  return Header{*length, preview::orientation_from(*orientation), *embedded == 1};
}

Farewell farewell_of(const TileError& error) {
  switch (error.kind) {
    case Kind::invalid_key:
    case Kind::invalid_tile: return {refused, {Reason::bad_request}};
    case Kind::cancelled: return {cancelled, {Reason::cancelled}};
    case Kind::memory_budget: return {memory_budget, {Reason::memory_budget}};
    case Kind::decode_failed: return {decode_failed, {Reason::decode_failed}};
    // Shares its status with decode_failed; only the diagnostic tells the two apart.
    case Kind::worker: return {decode_failed, {Reason::worker}};
    case Kind::unsupported_raw: return {unsupported_raw, {Reason::unsupported_raw}};
    case Kind::cache: return {cache_error, cache_diagnostic(error)};
    default: return {refused, {}};
  }
}

preview::TileResult<void> outcome_of(std::optional<int> exit_status) {
  // A process without an exit status counts as `refused`, which falls to the default and becomes a
  // worker fault, as panic_status does.
  switch (exit_status.value_or(refused)) {
    case built: return {};
    case memory_budget: return fail(Kind::memory_budget);
    case cache_error: return fail(Kind::cache);
    case cancelled: return fail(Kind::cancelled);
    case unsupported_raw: return fail(Kind::unsupported_raw);
    case decode_failed: return fail(Kind::decode_failed);
    default: return fail(Kind::worker);
  }
}

}  // namespace vorlen::tile_protocol::wire
