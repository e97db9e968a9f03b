#include "handoff/rendition/render.h"

#include <fmt/core.h>

#include "handoff/metadata/carry_over.h"
#include "handoff/metadata/tiff_view.h"
#include "handoff/metadata/xmp.h"
#include "handoff/plan/kind_as_read.h"
#include "handoff/rendition/color.h"
#include "handoff/rendition/framing.h"
#include "preview/codecs/jpeg.h"
#include "preview/containers/embedded_jpeg.h"
#include "preview/extract.h"
#include "preview/gates/monitor.h"
#include "preview/pixels/decode.h"

namespace vorlen::handoff {
namespace {

using Kind = RenditionError::Kind;
using preview::Orientation;
using preview::RgbImage;

constexpr std::uint64_t memory_budget = std::uint64_t{2} << 30;
constexpr std::uint64_t min_reservation = memory_budget / 4;
constexpr std::uint64_t jpeg_bytes_per_pixel = 10;
constexpr std::uint64_t raw_bytes_per_pixel = 30;
// A camera's preview smaller than the grid's own thumbnails is no picture to hand anyone in the
// photo's place.
constexpr std::uint32_t min_stand_in_edge = preview::thumb_long_edge;

std::uint64_t memory_estimate(std::uint64_t file_bytes, preview::Size size,
                              std::uint64_t per_pixel) {
  constexpr std::uint64_t overhead = 192 << 20;
  const std::uint64_t pixels = std::min(size.pixels(), memory_budget);
  return std::max(min_reservation, file_bytes + pixels * per_pixel + overhead);
}

// A share of the budget, for as long as this lives.
class RenderMemory {
 public:
  RenderMemory() = default;
  RenderMemory(const RenderMemory&) = delete;
  RenderMemory& operator=(const RenderMemory&) = delete;
  ~RenderMemory() { release(); }

  // Waits until there is room, having given back what it held.
  RenditionResult<void> acquire(std::uint64_t bytes) {
    if (bytes > memory_budget) return fail(Kind::size);
    release();
    Budget& budget = Budget::instance();
    auto reserved = budget.state.lock();
    reserved.wait(budget.changed, [&] { return reserved->bytes + bytes <= memory_budget; });
    reserved->bytes += held_ = bytes;
    return {};
  }

 private:
  struct Reserved {
    std::uint64_t bytes = 0;
  };
  using Budget = preview::Monitor<Reserved>;

  void release() {
    Budget::instance().update(
        [this](Reserved& reserved) { reserved.bytes -= std::exchange(held_, 0); });
  }

  std::uint64_t held_ = 0;
};

struct Decoded {
  RgbImage image;
  Orientation orientation;
  std::optional<IccProfile> profile = {};  // Without one the pixels are taken for sRGB.
  std::string_view source_note = {};       // Says which part of a RAW file they are.
  bool partly_read = false;
};

// `other_bytes` are those of the file around it.
RenditionResult<Decoded> decode_jpeg(ByteView jpeg, std::uint64_t other_bytes,
                                     RenderMemory& memory) {
  // A file whose segments cannot be told apart is damaged, whatever its metadata would have been.
  const MetadataResult<JpegParts> parts = split_jpeg(jpeg);
  if (!parts) return fail(preview::RawFfiError::turbo_jpeg("its segments cannot be read"));
  std::optional<IccProfile> profile;
  if (const auto embedded = TRY(icc_profile(*parts))) {
    profile = TRY(IccProfile::open(*embedded));
  }
  const preview::Size size = TRY(preview::jpeg_dimensions(jpeg));
  TRY(memory.acquire(memory_estimate(jpeg.size() + other_bytes, size, jpeg_bytes_per_pixel)));
  preview::TolerantJpeg decoded = TRY(preview::decode_jpeg_in_turn(jpeg));
  return Decoded{.image = std::move(decoded.image),
                 .orientation = preview::jpeg_orientation(jpeg),
                 .profile = std::move(profile),
                 .partly_read = decoded.warning.has_value()};
}

RenditionResult<Decoded> decode_embedded_preview(ByteView raw, RenderMemory& memory) {
  preview::MemorySource source(raw);
  const std::optional<Bytes> jpeg = preview::embedded_jpeg(source);
  if (!jpeg) return fail(Kind::unsupported);
  Decoded decoded = TRY(decode_jpeg(*jpeg, raw.size(), memory));
  if (const preview::Size size = decoded.image.size(); size.long_edge() < min_stand_in_edge) {
    return fail(RenditionError(Kind::preview_too_small,
                               fmt::format("the preview inside it, which stands in for its sensor "
                                           "data, is only {} × {} pixels",
                                           size.width, size.height)));
  }
  decoded.orientation = preview::effective_raw_orientation(preview::raw_container_orientation(raw),
                                                           decoded.orientation);
  decoded.source_note = "Vorlen source: embedded JPEG preview";
  return decoded;
}

// The camera's own preview stands in for sensor data that is too large or that LibRaw cannot read.
RenditionResult<Decoded> decode_raw(ByteView raw, RenderMemory& memory) {
  const preview::CodecResult<preview::Size> sensor = preview::raw_dimensions_from(raw);
  if (!sensor || !memory.acquire(memory_estimate(raw.size(), *sensor, raw_bytes_per_pixel))) {
    return decode_embedded_preview(raw, memory);
  }
  auto pixels = preview::decode_raw_preview(raw, preview::raw_container_orientation(raw),
                                            preview::RawScale::full, {});
  if (pixels) {
    return Decoded{
        std::move(pixels->image), pixels->orientation, {}, "Vorlen source: full RAW decode"};
  }
  if (!pixels.error().codec) return fail(pixels.error());
  RenditionResult<Decoded> preview = decode_embedded_preview(raw, memory);
  // Without a preview, what stopped the sensor data is the reason, not the lack of one.
  if (!preview && preview.error().kind == Kind::unsupported) return fail(*pixels.error().codec);
  return preview;
}

// Puts the colour profile and what is kept of the source's metadata in front of the encoder's
// stream.
RenditionResult<Bytes> annotate(ByteView encoded, preview::Size size, ByteView source,
                                FileKind kind, std::string_view source_note,
                                MetadataPolicy policy) {
  Bytes jpeg = encoded.first(2).to_bytes();
  if (is_raw(kind)) {
    TRY(comment_segment.append_to(jpeg, source_note));
    if (policy == MetadataPolicy::remove_location)
      append(jpeg, TRY(raw_filtered_segments(source, size)));
  }
  TRY(append_icc_profile(jpeg, TRY(IccProfile::srgb_bytes())));
  if (!is_raw(kind)) append(jpeg, TRY(carried_from_jpeg(TRY(split_jpeg(source)), policy, size)));
  append(jpeg, encoded.after(2));
  return jpeg;
}

}  // namespace

RenditionResult<Rendered> render(const files::PinnedSource& source, FileKind kind,
                                 const Recipe& recipe,
                                 const std::optional<NormalizedCrop>& saved_crop, int rotation) {
  if (!recipe.validate() || (kind != FileKind::jpeg && !is_raw(kind)))
    return fail(Kind::unsupported);
  const Bytes file = TRY(source.read_bytes());
  kind = kind_as_read(kind, file);
  if (is_raw(kind) && !raw_keeps_metadata(recipe.metadata, TiffView::has_signature(file))) {
    return fail(Kind::raw_metadata_limited);
  }

  RenderMemory memory;
  Decoded decoded = TRY(is_raw(kind) ? decode_raw(file, memory) : decode_jpeg(file, 0, memory));
  const std::optional<Orientation> orientation = turned(decoded.orientation, rotation);
  if (!orientation) return fail(Kind::unsupported);

  RgbImage image = TRY(frame(std::move(decoded.image), *orientation, recipe, saved_crop));
  if (decoded.profile) TRY(decoded.profile->convert_to_srgb(image));
  const Bytes encoded = TRY(preview::encode_jpeg(image, recipe.quality));
  return Rendered{
      TRY(annotate(encoded, image.size(), file, kind, decoded.source_note, recipe.metadata)),
      decoded.partly_read};
}

}  // namespace vorlen::handoff
