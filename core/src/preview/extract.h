#pragma once

#include "base/cancellation.h"
#include "files/pinned_source.h"
#include "preview/codecs/rgb_image.h"
#include "preview/error.h"

// One original to upright preview JPEGs.
namespace vorlen::preview {

constexpr std::uint32_t full_long_edge = 2048;
constexpr std::uint32_t thumb_long_edge = 256;
constexpr int preview_quality = 85;

enum class PreviewSource { embedded_jpeg, lib_raw, source_jpeg };

struct Preview {
  Bytes jpeg;
  std::optional<Bytes> thumb;  // None when the preview is no larger than a thumb.
  Size size;
  bool needs_upgrade = false;  // A full-size decode of the sensor data would do better.
  PreviewSource source = PreviewSource::source_jpeg;
  bool damaged = false;  // It shows only what could be read of a damaged original.
};

// The quick preview: from a JPEG original, else from the JPEG that a RAW file carries, whose sensor
// data is then not even read, else from a half-size decode of that data.
PreviewResult<Preview> extract_preview(const files::PinnedSource& original, std::uint32_t long_edge,
                                       const CancellationToken& cancel);

// The preview of a RAW file from a full-size decode of its sensor data.
PreviewResult<Preview> extract_full_preview(const files::PinnedSource& original,
                                            const CancellationToken& cancel);

// The thumb of a preview, which is upright already.
PreviewResult<Bytes> thumb_of(ByteView preview);

}  // namespace vorlen::preview
