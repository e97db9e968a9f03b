/*
 * Turns the bytes of a photo into upright pixels and a descriptor for the pyramid writer. The size
 * is read from the header first, and from it comes the choice between a full decode, a half-size
 * decode and a refusal, before any large buffer is needed. JPEG, RAW and the RAW's embedded JPEG
 * each have their own path, and all of them end in `stand_upright`.
 */
#include "preview/tiles/tile_source.h"

#include "preview/containers/jpeg_segments.h"
#include "preview/pixels/orient.h"

namespace vorlen::preview {
namespace {

using Kind = TileError::Kind;

constexpr std::uint64_t memory_budget = std::uint64_t{2} << 30;
constexpr std::uint64_t fixed_overhead = 192 << 20;
constexpr std::uint64_t jpeg_bytes_per_pixel = 10;
constexpr std::uint64_t raw_bytes_per_pixel = 30;
constexpr std::uint64_t half_raw_bytes_per_pixel = 11;

// After the fixed overhead, 1,946,157,056 bytes remain. That is about 194.6 million pixels at 10
// bytes each, 176.9 million at 11 and 64.8 million at 30.
bool fits_budget(Size size, std::uint64_t bytes_per_pixel) {
  return size.pixels() * bytes_per_pixel + fixed_overhead <= memory_budget;
}

// Takes `pixels` whole, so that their turn at the decode gate ends here.
TileResult<TileSource> stand_upright(DecodedPixels pixels, Size native, bool reduced,
                                     const CancellationToken& cancel) {
  TRY(check_cancel(cancel));
  RgbImage image = TRY(orient_rgb(std::move(pixels.image), pixels.orientation));
  const Descriptor descriptor{image.size(), native, reduced};
  return TileSource{std::move(image), descriptor};
}

TileResult<TileSource> decode_jpeg(ByteView file, Orientation hint, const DecodeOptions& options) {
  const Size size = TRY(jpeg_dimensions(file));
  const bool reduced = TRY(needs_reduced_decode(size, SourceFormat::jpeg));
  const std::uint32_t target = reduced ? size.halved().long_edge() : full_size;
  DecodedPixels pixels = TRY(decode_jpeg_with_admission(file, target, options));
  // The orientation must be final before `native` is worked out, because a quarter turn swaps
  // width and height.
  if (hint != Orientation::unknown) pixels.orientation = hint;
  const Size native = oriented(size, pixels.orientation);
  return stand_upright(std::move(pixels), native, reduced, options.cancel);
}

TileResult<TileSource> decode_unsupported_raw_fallback(ByteView embedded, Size sensor,
                                                       Orientation stated,
                                                       const DecodeOptions& options) {
  // `embedded` is empty when the RAW has no thumbnail; the photo is then reported as unsupported,
  // not as a broken JPEG.
  const Size size = TRY(jpeg_dimensions(embedded).or_error(Kind::unsupported_raw));
  if (!may_stand_in_for_sensor(size, sensor)) return fail(Kind::unsupported_raw);
  // There is no half-size attempt here: an embedded JPEG is decoded in full or refused.
  if (!fits_budget(size, jpeg_bytes_per_pixel)) return fail(Kind::memory_budget);
  DecodedPixels pixels = TRY(decode_jpeg_with_admission(embedded, full_size, options));
  // Replaces the JPEG's own orientation, which `stated` has already taken into account.
  pixels.orientation = stated;
  const bool reduced = size.long_edge() < sensor.long_edge();
  return stand_upright(std::move(pixels), oriented(sensor, stated), reduced, options.cancel);
}

TileResult<TileSource> decode_raw(ByteView file, const DecodeOptions& options) {
  const Size sensor = TRY(raw_dimensions_from(file));
  const bool reduced = TRY(needs_reduced_decode(sensor, SourceFormat::raw));
  const Bytes embedded = embedded_thumbnail_jpeg_bytes_from(file).value_or(Bytes());
  const Orientation stated =
      effective_raw_orientation(raw_container_orientation(file), jpeg_orientation(embedded));

  PreviewResult<DecodedPixels> pixels =
      decode_raw_preview(file, stated, reduced ? RawScale::half : RawScale::full, options);
  if (pixels) {
    return stand_upright(std::move(*pixels), oriented(sensor, stated), reduced, options.cancel);
  }
  const std::optional<RawFfiError>& cause = pixels.error().codec;
  // Only an unsupported format leads to the embedded JPEG. Other failures, cancellation among
  // them, are passed on, so that a smaller picture does not hide them.
  if (!cause || !is_unsupported_raw(*cause)) return fail(pixels.error());
  return decode_unsupported_raw_fallback(embedded, sensor, stated, options);
}

}  // namespace

TileResult<bool> needs_reduced_decode(Size size, SourceFormat format) {
  // A JPEG is refused only by this ceiling. A RAW must also fit at half size, and is then reduced
  // if it does not fit in full.
  if (size.pixels() > decode_ceiling) return fail(Kind::memory_budget);
  if (format == SourceFormat::jpeg) return !fits_budget(size, jpeg_bytes_per_pixel);
  if (!fits_budget(size, half_raw_bytes_per_pixel)) return fail(Kind::memory_budget);
  return !fits_budget(size, raw_bytes_per_pixel);
}

bool may_stand_in_for_sensor(Size embedded, Size photo) {
  // Whole numbers avoid rounding at the limit: for a photo of 384, an edge of 346 passes with 3460
  // against 3456, and 345 fails with 3450.
  return std::uint64_t{embedded.long_edge()} * 10 >= std::uint64_t{photo.long_edge()} * 9;
}

TileResult<TileSource> decode_tile_source(ByteView file, Orientation hint,
                                          const DecodeOptions& options) {
  if (file.size() > max_tile_source_bytes) return fail(Kind::memory_budget);
  // The content decides, not a file name. `hint` is not used for a RAW.
  return jpeg::has_signature(file) ? decode_jpeg(file, hint, options) : decode_raw(file, options);
}

}  // namespace vorlen::preview
