#pragma once

#include <algorithm>

#include "base/json/union.h"
#include "handoff/plan/model.h"

// What the planner decided for a photo. Manifests store these, so their JSON is a file format.
namespace vorlen::handoff {

NAMED_ENUM_AS(Slot, (raw, "Raw"), (image, "Image"));

// Nothing is written, although nothing is wrong.
NAMED_ENUM_AS(SkipReason, (existing_sidecar, "ExistingSidecar"), (name_conflict, "NameConflict"),
              (not_retained, "NotRetained"), (no_proprietary_raw, "NoProprietaryRaw"));

NAMED_ENUM_AS(BlockKind, (missing_member, "MissingMember"), (unavailable, "Unavailable"),
              (changed_since_import, "ChangedSinceImport"),
              (unsupported_embedded_xmp, "UnsupportedEmbeddedXmp"),
              (unwalkable_headers, "UnwalkableHeaders"), (no_source_file, "NoSourceFile"),
              (shared_stem_required, "SharedStemRequired"),
              (sidecar_choice_required, "SidecarChoiceRequired"), (invalid_name, "InvalidName"),
              (duplicate_output_name, "DuplicateOutputName"), (name_exhausted, "NameExhausted"),
              (reservation_capacity, "ReservationCapacity"),
              (raw_metadata_limited, "RawMetadataLimited"));

// The photo cannot be handed off until something changes.
struct BlockReason {
  BlockKind kind = BlockKind::no_source_file;
  Slot slot = Slot::raw;  // Of `missing_member`, `unavailable` and `changed_since_import`.
  FileKind file_kind = FileKind::heic;  // Of `unsupported_embedded_xmp`.

  bool operator==(const BlockReason&) const = default;
};

}  // namespace vorlen::handoff

// "NameExhausted", or {"Unavailable": "Image"}.
template <>
struct vorlen::json::Codec<vorlen::handoff::BlockReason> {
  static Status read(const Value& value, handoff::BlockReason& out);
  static Value write(const handoff::BlockReason& reason);
  static std::string typescript(TypeScript&) { return "unknown"; }
};

namespace vorlen::handoff {

struct Planned {
  bool operator==(const Planned&) const = default;
};
struct FilteredOut {
  bool operator==(const FilteredOut&) const = default;
};

using Disposition = std::variant<Planned, FilteredOut, SkipReason, BlockReason>;
JSON_UNION(Disposition, external, Planned, FilteredOut, Skipped, Blocked);

inline bool is_skipped_for(const Disposition& disposition, SkipReason reason) {
  return disposition == Disposition(reason);
}

struct ConvertedVerdictMismatch {};
struct ExplicitOutsideFilter {};
// Lightroom reads a sidecar only beside a proprietary RAW.
struct LightroomWillNotShowVerdict {};
struct RenamedForCollision {
  std::uint32_t suffix = 0;
};
JSON_RECORD(RenamedForCollision, suffix);
struct RenditionFromRaw {};

using Note = std::variant<ConvertedVerdictMismatch, ExplicitOutsideFilter,
                          LightroomWillNotShowVerdict, RenamedForCollision, RenditionFromRaw>;
JSON_UNION(Note, external, ConvertedVerdictMismatch, ExplicitOutsideFilter,
           LightroomWillNotShowVerdict, RenamedForCollision, RenditionFromRaw);

template <class Wanted>
bool has_note(const std::vector<Note>& notes) {
  return std::ranges::any_of(notes,
                             [](const Note& note) { return std::holds_alternative<Wanted>(note); });
}

struct Generated {};
struct SourceSidecar {
  std::int64_t file_id = 0;  // The member whose sidecar it is.
};
JSON_RECORD(SourceSidecar, file_id);

using XmpOrigin = std::variant<Generated, SourceSidecar>;
JSON_UNION(XmpOrigin, external, Generated, SourceSidecar);

NAMED_ENUM_AS(OutputKind, (copy, "Copy"), (copy_with_embedded_xmp, "CopyWithEmbeddedXmp"),
              (sidecar, "Sidecar"), (copy_source_sidecar, "CopySourceSidecar"),
              (rendition, "Rendition"));

// One file that a job will write.
struct PlannedOutput {
  OutputKind kind = OutputKind::copy;
  std::optional<std::int64_t> source_file = {};
  std::optional<std::uint64_t> beside_folder = {};  // In place of the job's destination.
  std::string name = {};
  std::uint64_t bytes = 0;  // An estimate; 0 for a rendition.
  std::optional<XmpOrigin> xmp_from = {};
};
JSON_RECORD(PlannedOutput, kind, source_file, beside_folder, name, bytes, xmp_from);

}  // namespace vorlen::handoff
