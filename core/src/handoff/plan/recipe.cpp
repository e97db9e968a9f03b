/*
 * Checks, encodes and sizes the settings of a rendition. Text from outside goes through decode,
 * which parses it and then runs validate, so a recipe that comes back has passed those checks; one
 * built in code is unchecked until validate is called on it. validate stops at the first fault,
 * and message turns the resulting RecipeError into text. encode writes the JSON that fingerprint
 * hashes, and output_dimensions works out the pixel size for a given source.
 */
#include "handoff/plan/recipe.h"

#include <algorithm>

#include "base/hash.h"
#include "base/text.h"
#include "base/unicode.h"

namespace vorlen::handoff {
namespace {

using Kind = RecipeError::Kind;

bool is_slug(std::string_view slug) {
  const auto is_allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || text::is_digit(c) || c == '-';
  };
  return !slug.empty() && slug.size() <= 40 && std::ranges::all_of(slug, is_allowed);
}

bool is_dimension(std::uint32_t pixels) {
  return pixels >= 1 && pixels <= 16384;
}

// Dimensions are judged before the crop, so a long edge of 0 with a saved crop reports dimensions.
// A crop needs a FixedSize because the other two sizings give no aspect ratio to crop to.
std::optional<Kind> sizing_fault(const Sizing& sizing, CropMode crop) {
  if (const auto* fixed = std::get_if<FixedSize>(&sizing)) {
    if (is_dimension(fixed->width) && is_dimension(fixed->height)) return std::nullopt;
    return Kind::dimensions;
  }
  const auto* edge = std::get_if<LongEdge>(&sizing);
  if (edge != nullptr && !is_dimension(*edge)) return Kind::dimensions;
  if (crop != CropMode::full_frame) return Kind::crop_needs_fixed_size;
  return std::nullopt;
}

Recipe social(std::string slug, std::string name, FixedSize size) {
  return {.slug = std::move(slug),
          .name = std::move(name),
          .sizing = size,
          .crop = CropMode::saved_crop};
}

}  // namespace

std::string RecipeError::message() const {
  switch (kind) {
    case Kind::quality: return "quality must be 50 to 100";
    case Kind::dimensions: return "dimensions must be 1 to 16384";
    case Kind::crop_needs_fixed_size: return "a crop needs a fixed size";
    case Kind::slug: return "slug must be 1 to 40 characters of a-z, 0-9 and hyphen";
    case Kind::name: return "name must be 1 to 100 printable characters";
    case Kind::version: return "version must be at least 1";
    case Kind::naming: return "naming: " + std::string(message_of(naming));
    case Kind::decode: return "not a canonical recipe";
  }
  std::unreachable();
}

std::vector<Recipe> Recipe::builtin_social() {
  return {
      social("instagram-square", "Instagram Square", {1080, 1080}),
      social("instagram-portrait", "Instagram Portrait", {1080, 1350}),
      social("instagram-story", "Instagram Story", {1080, 1920}),
      social("tiktok-video", "TikTok Video", {1080, 1920}),
      social("youtube-thumbnail", "YouTube Thumbnail", {1280, 720}),
      social("twitter-post", "Twitter Post", {1200, 675}),
      social("twitter-header", "Twitter Header", {1500, 500}),
      social("facebook-post", "Facebook Post", {1200, 630}),
      social("facebook-cover", "Facebook Cover", {820, 312}),
      social("pinterest-pin", "Pinterest Pin", {1000, 1500}),
  };
}

RecipeResult<Recipe> Recipe::decode(std::string_view text) {
  Recipe recipe = TRY(json::read<Recipe>(text).or_error(RecipeError{Kind::decode}));
  TRY(recipe.validate());
  return recipe;
}

RecipeResult<void> Recipe::validate() const {
  if (version == 0) return fail(RecipeError{Kind::version});
  if (!is_slug(slug)) return fail(RecipeError{Kind::slug});
  // The limit is taken on unicode::length and not on bytes, so a name in a multi-byte script may
  // take more than 100 bytes.
  if (!is_printable(name, name.size()) || unicode::length(name) > 100) {
    return fail(RecipeError{Kind::name});
  }
  if (quality < 50 || quality > 100) return fail(RecipeError{Kind::quality});
  if (const auto fault = sizing_fault(sizing, crop)) return fail(RecipeError{*fault});
  return handoff::validate(naming).map_error(
      [](NameError error) { return RecipeError{Kind::naming, error}; });
}

std::string Recipe::encode() const {
  return json::write(*this);
}

std::string Recipe::fingerprint() const {
  // The hash is over the encoded text, so a change in how a recipe is written out changes the
  // fingerprint even where the values stay the same.
  return blake3_hex(encode());
}

preview::Size Recipe::output_dimensions(preview::Size source) const {
  if (const auto* fixed = std::get_if<FixedSize>(&sizing)) return {fixed->width, fixed->height};
  // A side of 0 becomes 1, because the longer side is a divisor below.
  source = {std::max(source.width, 1U), std::max(source.height, 1U)};
  const auto* edge = std::get_if<LongEdge>(&sizing);
  const std::uint64_t longest = source.long_edge();
  if (edge == nullptr || *edge >= longest) return source;
  const auto scaled = [&](std::uint64_t side) {
    // Rounds to the nearest pixel in 64 bits. With a long edge of 2048, 6000 x 4000 becomes 2048 x
    // 1365, from (4000 * 2048 + 3000) / 6000. The floor of 1 keeps a very thin photo from losing
    // its short side.
    return std::max(static_cast<std::uint32_t>((side * *edge + longest / 2) / longest), 1U);
  };
  return {scaled(source.width), scaled(source.height)};
}

bool NormalizedCrop::valid() const {
  constexpr double far_edge = 1.000000001;  // Absorbs the rounding of a crop that ends at the edge.
  // NaN in any field fails these comparisons, so it is refused as well.
  return x >= 0 && y >= 0 && width > 0 && height > 0 && x + width <= far_edge &&
         y + height <= far_edge;
}

bool raw_keeps_metadata(MetadataPolicy policy, bool tiff_layout) {
  return policy == MetadataPolicy::remove_all_nonessential ||
         (policy == MetadataPolicy::remove_location && tiff_layout);
}

}  // namespace vorlen::handoff
