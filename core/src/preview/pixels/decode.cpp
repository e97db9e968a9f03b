/*
 * Decodes JPEG and raw files to RGB, first taking a decode permit when the work counts as large.
 * Raw decodes always count, while JPEGs count by their pixels. In decode_jpeg_with_admission and
 * decode_raw_preview the permit travels out with the pixels; decode_jpeg_in_turn drops it on
 * return.
 */
#include "preview/pixels/decode.h"

#include <fmt/core.h>

namespace vorlen::preview {
namespace {

constexpr std::uint64_t admission_threshold = 8'000'000;
// The largest sensors that LibRaw develops within 2 GiB.
constexpr std::uint64_t max_full_size_sensor = 64'871'901;
constexpr std::uint64_t max_half_size_sensor = 176'923'368;

// Empty means that no permit was needed, while a cancelled wait comes back as an error.
PreviewResult<std::optional<DecodePermit>> admit(bool is_large, const DecodeOptions& options) {
  if (!is_large || options.skip_permit) return std::nullopt;
  return TRY(DecodePermit::acquire_until(options.cancel).or_error(PreviewError::cancelled()));
}

PreviewResult<Orientation> left_to_apply(int flip, Orientation stated) {
  if (flip < 0 || flip > 7) {
    return fail(PreviewError::orientation(fmt::format("unexpected LibRaw sizes.flip {}", flip)));
  }
  // A flip other than 0 means that the pixels are turned already, and applying the stated
  // orientation as well would turn them twice.
  return flip == 0 ? stated : Orientation::upright;
}

}  // namespace

PreviewResult<DecodedPixels> decode_jpeg_with_admission(ByteView file,
                                                        std::uint32_t target_long_edge,
                                                        const DecodeOptions& options) {
  const Size size = TRY(jpeg_dimensions(file));
  // Only a decode at full size can be large: a 4000 by 3000 file has 12,000,000 pixels and needs a
  // permit for a target of 4000, but none for 256.
  const bool is_large = target_long_edge >= size.long_edge() && size.pixels() > admission_threshold;
  std::optional<DecodePermit> permit = TRY(admit(is_large, options));
  TolerantJpeg decoded =
      TRY(decode_jpeg_scaled_tolerant(file, target_long_edge, options.max_pixels));
  return DecodedPixels{std::move(permit), std::move(decoded.image), jpeg_orientation(file),
                       decoded.warning.has_value()};
}

PreviewResult<TolerantJpeg> decode_jpeg_in_turn(ByteView file) {
  RgbImage image = TRY(RgbImage::black(TRY(jpeg_dimensions(file))));
  const auto permit = TRY(admit(image.size().pixels() > admission_threshold, {}));
  JpegWarning warning = TRY(decode_jpeg_into(file, image));
  return TolerantJpeg{std::move(image), std::move(warning)};
}

PreviewResult<DecodedPixels> decode_raw_preview(ByteView file, Orientation stated, RawScale scale,
                                                const DecodeOptions& options) {
  std::optional<DecodePermit> permit = TRY(admit(true, options));
  const std::uint64_t max_sensor =
      scale == RawScale::full ? max_full_size_sensor : max_half_size_sensor;
  // The stricter limit wins, so a caller's max_pixels can lower the sensor limit but not raise it.
  RawPixels raw =
      TRY(decode_raw_with_flip_from(file, scale, std::min(max_sensor, options.max_pixels)));
  const Orientation orientation = TRY(left_to_apply(raw.flip, stated));
  return DecodedPixels{std::move(permit), std::move(raw.image), orientation};
}

}  // namespace vorlen::preview
