#pragma once

#include "handoff/metadata/xmp.h"
#include "native/handoff/destinations/registry.h"
#include "native/handoff/scope.h"

namespace vorlen::handoff {

// These four are in the order of `WriterTarget`, `Variant`, `StatusFilter` and `ExistingXmp`.
NAMED_ENUM(HandoffTarget, lightroom_xmp, package, selects, preset);
NAMED_ENUM(HandoffVariant, both, raw, jpeg, smart);
NAMED_ENUM(HandoffStatusFilter, picks, picks_and_maybe, all);
NAMED_ENUM(ExistingXmpDto, keep_source_raw, keep_source_primary, use_generated);

struct HandoffPackageOptions {
  bool embed_xmp = false;
  std::optional<ExistingXmpDto> existing_xmp;
  bool generic_sidecar = false;
  std::optional<std::string> naming_template;
};
JSON_RECORD(HandoffPackageOptions, embed_xmp, existing_xmp, generic_sidecar, naming_template);

struct HandoffPrepareRequest {
  RatingMapping rating_mapping = RatingMapping::five_stars;
  HandoffScope scope;
  HandoffTarget target = HandoffTarget::lightroom_xmp;
  HandoffVariant variant = HandoffVariant::both;
  HandoffStatusFilter status = HandoffStatusFilter::picks;
  // Host-held token from the native folder picker. None uses the verified shoot-local Selects
  // destination for a shoot scope.
  std::optional<Token> destination_token;
  bool write_xmp_next_to_originals = false;
  HandoffPackageOptions package;
  std::optional<std::string> preset_uid;
  std::optional<std::uint32_t> preset_version;

  bool is_for_lightroom() const { return target == HandoffTarget::lightroom_xmp; }
  RatingMapping mapping() const {
    return is_for_lightroom() ? rating_mapping : RatingMapping::five_stars;
  }
};
JSON_RECORD(HandoffPrepareRequest, rating_mapping, scope, target, variant, status,
            destination_token, write_xmp_next_to_originals, package, preset_uid, preset_version);

struct HandoffMappingRow {
  std::string_view verdict;
  std::optional<std::uint8_t> rating;
  std::optional<std::string_view> label;
  std::optional<bool> picked;
};
JSON_RECORD(HandoffMappingRow, verdict, rating, label, picked);

struct HandoffPlanCounts {
  json::Decimal selected;
  json::Decimal planned;
  json::Decimal rotated;
  json::Decimal skipped;
  json::Decimal blocked;
  json::Decimal physical_outputs;
  json::Decimal existing_sidecar_skips;
  json::Decimal jpeg_only_limitations;
  json::Decimal unsupported_embedded_xmp;
  // Blocked from a copy with embedded decisions: JPEGs whose segments are too damaged to embed in.
  json::Decimal unwalkable_headers;
  // Blocked from renditions: JPEGs whose headers are too damaged for any to be made of them.
  json::Decimal undecodable_jpegs;
  // Blocked from renditions: RAW files whose metadata cannot be carried as the preset asks.
  json::Decimal raw_metadata_limited;
  json::Decimal changed_since_import;  // Blocked, since the file is not the one imported.
  // Of those, the photos whose files another program edited in place, and nothing else blocks.
  json::Decimal edited_since_import;
  // Photos to be made into JPEGs whose previews could read only part of their files: theirs will
  // be made from what can be read as well.
  json::Decimal damaged;
};
JSON_RECORD(HandoffPlanCounts, selected, planned, rotated, skipped, blocked, physical_outputs,
            existing_sidecar_skips, jpeg_only_limitations, unsupported_embedded_xmp,
            unwalkable_headers, undecodable_jpegs, raw_metadata_limited, changed_since_import,
            edited_since_import, damaged);

struct HandoffPrepared {
  std::vector<HandoffMappingRow> mapping_rows;
  std::optional<std::string> plan_token;  // None when there is nothing to write.
  std::vector<HandoffDestinationDto> destinations;
  Tokens remembered_tokens;
  HandoffPlanCounts counts;
  bool can_start = false;
  bool warn_before_shoot_write = false;
  bool offer_package = false;
  // The files of the photos of `edited_since_import`, for `handoff_take_edited_originals`.
  std::vector<std::string> edited_originals;
};
JSON_RECORD(HandoffPrepared, mapping_rows, plan_token, destinations, remembered_tokens, counts,
            can_start, warn_before_shoot_write, offer_package, edited_originals);

}  // namespace vorlen::handoff
