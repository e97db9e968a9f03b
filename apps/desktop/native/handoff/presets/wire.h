#pragma once

#include "handoff/ledger/presets.h"

// Presets as the interface edits them. A stored recipe spells the same things differently.
namespace vorlen::handoff {

struct LongEdgeSizing {
  std::uint32_t pixels = 0;
};
JSON_RECORD(LongEdgeSizing, pixels);

using PresetSizing = std::variant<OriginalSize, LongEdgeSizing, FixedSize>;
JSON_UNION(PresetSizing, tagged("kind"), original, long_edge, fixed);

struct TemplateNaming {
  std::string value;
};
JSON_RECORD(TemplateNaming, value);

using PresetNaming = std::variant<OriginalName, Sequence, TemplateNaming>;
JSON_UNION(PresetNaming, tagged("kind"), original, sequence, template_);

// These two are in the order of `CropMode` and `MetadataPolicy`.
NAMED_ENUM(PresetCrop, full_frame, center_to_aspect, saved_crop);
NAMED_ENUM(PresetMetadata, keep_all, remove_location, remove_all_nonessential);

struct PresetDraft {
  std::string slug;
  std::string name;
  PresetSizing sizing;
  PresetCrop crop = PresetCrop::full_frame;
  std::optional<std::uint8_t> quality;
  PresetNaming naming;
  std::optional<PresetMetadata> metadata;

  // With the defaults filled in.
  RecipeResult<Recipe> recipe() const;
};
JSON_RECORD(PresetDraft, slug, name, sizing, crop, quality, naming, metadata);

struct PresetDto {
  std::string uid;
  std::uint32_t version = 0;
  PresetDraft draft;
  bool builtin = false;
  std::string_view watermark;
  std::string_view other_formats;
  std::string_view raw_metadata_preview;
};
JSON_RECORD(PresetDto, uid, version, draft, builtin, watermark, other_formats,
            raw_metadata_preview);

PresetDto preset_dto(const ledger::PresetVersion& preset);

}  // namespace vorlen::handoff
