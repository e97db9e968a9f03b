/*
 * Translates presets between the form the interface edits and the recipe the ledger stores.
 * PresetDraft::recipe goes one way and validates, preset_dto goes the other and adds texts for
 * display. The overloads of stored and drafted are inverses, so a change to one needs its
 * counterpart in the other.
 */
#include "native/handoff/presets/wire.h"

namespace vorlen::handoff {
namespace {

// PresetDto holds string views, so the texts given to it must be static, as this one and the
// previews below are.
constexpr std::string_view not_available = "Not available yet.";

// A long edge of 2048 becomes LongEdge{2048}, and drafted turns it back. Whatever matches neither
// test becomes the original size, so a new alternative needs its own branch here.
Sizing stored(const PresetSizing& sizing) {
  if (const auto* edge = std::get_if<LongEdgeSizing>(&sizing)) return LongEdge{edge->pixels};
  if (const auto* fixed = std::get_if<FixedSize>(&sizing)) return *fixed;
  return OriginalSize{};
}

PresetSizing drafted(const Sizing& sizing) {
  if (const auto* pixels = std::get_if<LongEdge>(&sizing)) return LongEdgeSizing{*pixels};
  if (const auto* fixed = std::get_if<FixedSize>(&sizing)) return *fixed;
  return OriginalSize{};
}

Naming stored(const PresetNaming& naming) {
  if (const auto* pattern = std::get_if<TemplateNaming>(&naming)) return pattern->value;
  if (const auto* sequence = std::get_if<Sequence>(&naming)) return *sequence;
  return OriginalName{};
}

PresetNaming drafted(const Naming& naming) {
  if (const auto* pattern = std::get_if<NameTemplate>(&naming)) return TemplateNaming{*pattern};
  if (const auto* sequence = std::get_if<Sequence>(&naming)) return *sequence;
  return OriginalName{};
}

std::string_view raw_metadata_preview(MetadataPolicy policy) {
  switch (policy) {
    case MetadataPolicy::keep_all:
      return "Keep all is unavailable for RAW sources because full RAW metadata cannot be copied "
             "safely into JPEG. The rendition will fail with a reported limitation.";
    case MetadataPolicy::remove_location:
      return "For TIFF-based RAW sources, keep safe camera, lens and exposure Exif fields and "
             "filtered XMP and IPTC. Other RAW containers report a metadata limitation.";
    case MetadataPolicy::remove_all_nonessential:
      return "RAW output contains only the sRGB profile and source provenance.";
  }
  // There is no default case: a new policy needs its text above, since reaching this line is
  // undefined behaviour.
  std::unreachable();
}

}  // namespace

RecipeResult<Recipe> PresetDraft::recipe() const {
  // The crop is cast by position, as the metadata is below, so reordering either enum would
  // silently change its meaning.
  Recipe recipe{.slug = slug,
                .name = name,
                .sizing = stored(sizing),
                .crop = static_cast<CropMode>(crop),
                .naming = stored(naming)};
  // An absent quality or metadata keeps the default of Recipe. preset_dto then returns the value
  // filled in, so saving that draft again fixes it explicitly.
  if (quality) recipe.quality = *quality;
  if (metadata) recipe.metadata = static_cast<MetadataPolicy>(*metadata);
  TRY(recipe.validate());
  return recipe;
}

PresetDto preset_dto(const ledger::PresetVersion& preset) {
  const Recipe& recipe = preset.recipe;
  return {.uid = preset.uid,
          .version = preset.version,
          .draft = {.slug = recipe.slug,
                    .name = recipe.name,
                    .sizing = drafted(recipe.sizing),
                    .crop = static_cast<PresetCrop>(recipe.crop),
                    .quality = recipe.quality,
                    .naming = drafted(recipe.naming),
                    .metadata = static_cast<PresetMetadata>(recipe.metadata)},
          .builtin = preset.uid.starts_with("builtin-"),
          .watermark = not_available,
          .other_formats = not_available,
          .raw_metadata_preview = raw_metadata_preview(recipe.metadata)};
}

}  // namespace vorlen::handoff
