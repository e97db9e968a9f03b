/*
 * Reads and writes a BlockReason as JSON, either as a bare name or as an object whose single key
 * is the name and whose value is the detail. Both directions ask names_a_slot which kinds carry a
 * slot, so a new kind with one is added there once.
 */
#include "handoff/plan/records.h"

namespace vorlen::json {
namespace {

using handoff::BlockKind;
using handoff::BlockReason;

bool names_a_slot(BlockKind kind) {
  return kind == BlockKind::missing_member || kind == BlockKind::unavailable ||
         kind == BlockKind::changed_since_import;
}

}  // namespace

Status Codec<BlockReason>::read(const Value& value, BlockReason& out) {
  const Object* members = value.as_object();
  const bool has_content = members != nullptr && members->size() == 1;
  // A bare name leaves the content a default Value, which the detail's own reader then has to
  // judge.
  const Value content = has_content ? members->front().value : Value();
  TRY(read_into(has_content ? Value(members->front().key) : value, out.kind));
  if (names_a_slot(out.kind)) return read_into(content, out.slot);
  if (out.kind == BlockKind::unsupported_embedded_xmp) return read_into(content, out.file_kind);
  return {};
}

Value Codec<BlockReason>::write(const BlockReason& reason) {
  const std::string name(name_of(reason.kind));
  if (names_a_slot(reason.kind)) return Object{{name, to_value(reason.slot)}};
  if (reason.kind == BlockKind::unsupported_embedded_xmp) {
    return Object{{name, to_value(reason.file_kind)}};
  }
  return name;
}

}  // namespace vorlen::json
