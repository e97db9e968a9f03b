/*
 * Makes upright JPEG previews and thumbs out of pinned originals. extract_preview looks at the
 * head of the file: a JPEG is decoded directly, anything else goes to QuickRawPreview, which tries
 * its ways in order of cost. extract_full_preview goes straight to the sensor data. All ways end
 * in finish_preview, which resizes, turns, encodes and decides whether a better preview is worth
 * making later. Cancellation reaches the decode of a JPEG original and that of sensor data; the
 * embedded JPEGs are decoded without it.
 */
#include "preview/extract.h"

#include "preview/containers/embedded_jpeg.h"
#include "preview/containers/jpeg_segments.h"
#include "preview/containers/pinned_bytes.h"
#include "preview/pixels/decode.h"
#include "preview/pixels/orient.h"
#include "preview/pixels/resize.h"

namespace vorlen::preview {
namespace {

// Bounds what thumb_of will decode. A preview made at full_long_edge has at most 2048 * 2048
// pixels, about 4.2 million, and stays well below.
constexpr std::uint64_t max_preview_pixels = 16'000'000;

PreviewResult<Bytes> encode_thumb(RgbImage image) {
  const RgbImage thumb = TRY(resize_long_edge(std::move(image), thumb_long_edge));
  return TRY(encode_jpeg(thumb, preview_quality));
}

PreviewResult<Preview> finish_preview(DecodedPixels pixels, PreviewSource source,
                                      std::uint32_t long_edge) {
  // Resizing comes before turning, so that a large picture is turned with fewer pixels. The order
  // does not affect the limit, as a turn leaves the long edge as long as it was.
  RgbImage reduced = TRY(resize_long_edge(std::move(pixels.image), long_edge));
  RgbImage upright = TRY(orient_rgb(std::move(reduced), pixels.orientation));

  Preview preview{.size = upright.size(), .source = source, .damaged = pixels.damaged};
  preview.jpeg = TRY(encode_jpeg(upright, preview_quality));
  // The size and the JPEG are taken before this point because the thumb consumes `upright`. A long
  // edge of exactly 256 gets no thumb.
  if (preview.size.long_edge() > thumb_long_edge) {
    preview.thumb = TRY(encode_thumb(std::move(upright)));
  }
  // Measured against full_long_edge, not the edge asked for: an embedded JPEG reduced to 1024 is
  // still marked for an upgrade, however large it was in the file.
  preview.needs_upgrade =
      source == PreviewSource::embedded_jpeg && preview.size.long_edge() < full_long_edge;
  return preview;
}

PreviewResult<Preview> finish_raw_preview(ByteView file, Orientation stated, RawScale scale,
                                          std::uint32_t long_edge,
                                          const CancellationToken& cancel) {
  DecodedPixels pixels = TRY(decode_raw_preview(file, stated, scale, {cancel}));
  Preview preview = TRY(finish_preview(std::move(pixels), PreviewSource::lib_raw, long_edge));
  // finish_preview leaves this false for anything but an embedded JPEG, so it is set here. Only a
  // half-size decode can be improved on.
  preview.needs_upgrade = scale == RawScale::half;
  return preview;
}

// The ways to a RAW file's quick preview, from the cheapest to the dearest.
class QuickRawPreview {
 public:
  // Keeps a reference to the original, which must outlive this object. The container's orientation
  // is taken from the head once and combined later with that of whichever JPEG is used.
  QuickRawPreview(const files::PinnedSource& original, ByteView head, std::uint32_t long_edge)
      : original_(original), container_(raw_container_orientation(head)), long_edge_(long_edge) {}

  PreviewResult<Preview> make(const CancellationToken& cancel) const {
    PinnedBytes bytes(original_);
    // Has to come before read_bytes below, which takes in the whole file.
    if (bytes.size() > files::max_source_bytes) return oversized_preview(bytes);

    // A picture that is not found becomes empty bytes, which do not decode, so control falls
    // through to the next way. Once a picture has decoded, though, an error in finishing it is
    // returned and no other way is tried.
    const Bytes located = embedded_jpeg(bytes).value_or(Bytes());
    if (std::optional<DecodedPixels> pixels = decode(located)) return finish(std::move(*pixels));

    // Up to here only parts of the file were read. From here on the whole file is in memory, for
    // LibRaw to look for a thumbnail and, failing that, to develop the sensor data.
    const Bytes file = TRY(original_.read_bytes());
    const Bytes thumbnail = embedded_thumbnail_jpeg_bytes_from(file).value_or(Bytes());
    if (std::optional<DecodedPixels> pixels = decode(thumbnail)) return finish(std::move(*pixels));

    // `located` may have failed to decode and still state an orientation, so it is asked here too.
    return finish_raw_preview(file, orientation_of(located), RawScale::half, long_edge_, cancel);
  }

 private:
  // Such a file is never read whole, so there is nothing to upgrade from either.
  PreviewResult<Preview> oversized_preview(ByteSource& bytes) const {
    // Unlike in `make`, a candidate that decodes but cannot be finished also gives way to the
    // next, as there is no sensor decode to fall back on. The size error is returned only after
    // the last one has failed.
    for (const Span span : locate(bytes)) {
      std::optional<DecodedPixels> pixels = decode(read_candidate(bytes, span).value_or(Bytes()));
      if (!pixels) continue;
      PreviewResult<Preview> preview = finish(std::move(*pixels));
      if (!preview) continue;
      preview->needs_upgrade = false;
      return preview;
    }
    return fail(files::SourceGuardError{.kind = files::SourceGuardError::Kind::too_large,
                                        .bytes = bytes.size(),
                                        .max = files::max_source_bytes});
  }

  Orientation orientation_of(ByteView embedded) const {
    return effective_raw_orientation(container_, jpeg_orientation(embedded));
  }

  std::optional<DecodedPixels> decode(ByteView embedded) const {
    // The reason for a failure is dropped, since the caller goes on to another way and reports
    // that one's error instead.
    std::optional<RgbImage> image = decode_jpeg_scaled_limited(embedded, long_edge_).ok();
    if (!image) return std::nullopt;
    return DecodedPixels{.image = std::move(*image), .orientation = orientation_of(embedded)};
  }

  PreviewResult<Preview> finish(DecodedPixels pixels) const {
    return finish_preview(std::move(pixels), PreviewSource::embedded_jpeg, long_edge_);
  }

  const files::PinnedSource& original_;
  Orientation container_;
  std::uint32_t long_edge_;
};

// A file that was a JPEG at its first read and something else by the whole read: the bytes in hand
// are all there is to go by, since the file may change again.
PreviewResult<Preview> changed_file_preview(ByteView file, std::uint32_t long_edge,
                                            const CancellationToken& cancel) {
  constexpr std::uint32_t min_embedded_edge = 1600;
  const Orientation container = raw_container_orientation(file);
  const Bytes thumbnail = embedded_thumbnail_jpeg_bytes_from(file).value_or(Bytes());
  if (!jpeg::has_signature(thumbnail)) {
    return finish_raw_preview(file, effective_raw_orientation(container, Orientation::unknown),
                              RawScale::half, long_edge, cancel);
  }
  const Orientation orientation = effective_raw_orientation(container, jpeg_orientation(thumbnail));
  RgbImage image =
      TRY(decode_jpeg_scaled_limited(thumbnail, std::max(long_edge, min_embedded_edge)));
  if (image.size().long_edge() < min_embedded_edge) {
    return finish_raw_preview(file, orientation, RawScale::half, long_edge, cancel);
  }
  return finish_preview({.image = std::move(image), .orientation = orientation},
                        PreviewSource::embedded_jpeg, long_edge);
}

}  // namespace

PreviewResult<Preview> extract_preview(const files::PinnedSource& original, std::uint32_t long_edge,
                                       const CancellationToken& cancel) {
  const std::uint64_t length = TRY(original.len());
  // The range is capped at the length, so a file shorter than the usual head is read to its end
  // and not beyond.
  const Bytes head = TRY(original.read_range(0, std::min(length, container_head_size)));
  if (jpeg::has_signature(head)) {
    const Bytes file = TRY(original.read_bytes());
    // The file may have been overwritten between the two reads.
    if (jpeg::has_signature(file)) {
      DecodedPixels pixels = TRY(decode_jpeg_with_admission(file, long_edge, {cancel}));
      return finish_preview(std::move(pixels), PreviewSource::source_jpeg, long_edge);
    }
    return changed_file_preview(file, long_edge, cancel);
  }
  return QuickRawPreview(original, head, long_edge).make(cancel);
}

PreviewResult<Preview> extract_full_preview(const files::PinnedSource& original,
                                            const CancellationToken& cancel) {
  const Bytes file = TRY(original.read_bytes());
  // No embedded JPEG is consulted on this way, so its orientation is passed as unknown and the
  // container's is what there is to go by.
  const Orientation stated =
      effective_raw_orientation(raw_container_orientation(file), Orientation::unknown);
  return finish_raw_preview(file, stated, RawScale::full, full_long_edge, cancel);
}

// For a preview that exists only as a JPEG; finish_preview makes its thumb from the pixels it
// still has in hand. No turn is applied here.
PreviewResult<Bytes> thumb_of(ByteView preview) {
  return encode_thumb(
      TRY(decode_jpeg_scaled_limited(preview, thumb_long_edge, max_preview_pixels)));
}

}  // namespace vorlen::preview
