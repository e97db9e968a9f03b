#pragma once

#include "preview/codecs/jpeg.h"
#include "preview/codecs/raw.h"
#include "preview/containers/orientation.h"
#include "preview/error.h"
#include "preview/gates/decode_permit.h"

// Originals to pixels, with the large decodes taking their turn at the decode gate.
namespace vorlen::preview {

struct DecodeOptions {
  CancellationToken cancel;  // Ends the wait for the turn; a decode that has begun runs to its end.
  std::uint64_t max_pixels = decode_ceiling;
  bool skip_permit = false;  // The caller has the turn already.
};

struct DecodedPixels {
  // Held, if the decode needed it, until this is dropped: the turn covers the work on the pixels.
  std::optional<DecodePermit> permit;
  RgbImage image;
  Orientation orientation;  // What is still to be applied.
  bool damaged = false;     // Only what could be read of the file's picture data is there.
};

// Scales as `decode_jpeg_scaled_tolerant` does, and so decodes a damaged file as far as it can be
// read. The orientation is the file's own, and may be unknown.
PreviewResult<DecodedPixels> decode_jpeg_with_admission(ByteView file,
                                                        std::uint32_t target_long_edge,
                                                        const DecodeOptions& options);

// At full size, holding the turn for nothing but the decode: the memory is made ready before it, so
// the caller must have room for it while it waits. Damaged picture data is decoded as far as it can
// be read, as the previews are, and the warning is told.
PreviewResult<TolerantJpeg> decode_jpeg_in_turn(ByteView file);

// `stated` is the file's `effective_raw_orientation`; it is answered unless LibRaw turned the
// image.
PreviewResult<DecodedPixels> decode_raw_preview(ByteView file, Orientation stated, RawScale scale,
                                                const DecodeOptions& options);

}  // namespace vorlen::preview
