#pragma once

#include "handoff/plan/names.h"
#include "preview/size.h"

namespace vorlen::handoff {

NAMED_ENUM_AS(Format, (jpeg, "Jpeg"));
NAMED_ENUM_AS(ColorProfile, (srgb, "Srgb"));
NAMED_ENUM_AS(CropMode, (full_frame, "FullFrame"), (center_to_aspect, "CenterToAspect"),
              (saved_crop, "SavedCrop"));
NAMED_ENUM_AS(MetadataPolicy, (keep_all, "KeepAll"), (remove_location, "RemoveLocation"),
              (remove_all_nonessential, "RemoveAllNonessential"));

// Whether a rendition of a RAW file can carry its metadata as `policy` asks: a RAW file's own
// metadata can be taken out only where it is laid out as a TIFF file, and none can be kept whole.
bool raw_keeps_metadata(MetadataPolicy policy, bool tiff_layout);

struct OriginalSize {
  bool operator==(const OriginalSize&) const = default;
};
// The longer side in pixels. A smaller photo is never enlarged.
using LongEdge = std::uint32_t;
struct FixedSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const FixedSize&) const = default;
};
JSON_RECORD(FixedSize, width, height);

using Sizing = std::variant<OriginalSize, LongEdge, FixedSize>;
JSON_UNION(Sizing, external, Original, LongEdge, Fixed);

struct RecipeError {
  enum class Kind {
    quality,
    dimensions,
    crop_needs_fixed_size,
    slug,
    name,
    version,
    naming,
    decode
  };

  Kind kind;
  NameError naming = NameError::bad_template;  // Of `naming`.

  std::string message() const;
};

template <class T>
using RecipeResult = Result<T, RecipeError>;

// How a JPEG rendition is made: the body of a preset. The defaults are those of a user's own.
struct Recipe {
  std::string slug;
  std::string name;
  std::uint32_t version = 1;
  Format format = Format::jpeg;
  Sizing sizing = OriginalSize{};
  CropMode crop = CropMode::full_frame;
  std::uint8_t quality = 85;
  ColorProfile color_profile = ColorProfile::srgb;
  Naming naming = OriginalName{};
  MetadataPolicy metadata = MetadataPolicy::remove_location;

  static std::vector<Recipe> builtin_social();
  static RecipeResult<Recipe> decode(std::string_view text);

  RecipeResult<void> validate() const;
  // The canonical text, and its hash.
  std::string encode() const;
  std::string fingerprint() const;
  preview::Size output_dimensions(preview::Size source) const;

  bool operator==(const Recipe&) const = default;
};
JSON_RECORD(Recipe, slug, name, version, format, sizing, crop, quality, color_profile, naming,
            metadata);

// A crop of the photo as it is displayed, in fractions of its width and height.
struct NormalizedCrop {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool valid() const;
};
JSON_RECORD(NormalizedCrop, x, y, width, height);

}  // namespace vorlen::handoff
