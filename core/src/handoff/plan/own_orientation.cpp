/*
 * Settles an orientation from the file's head where it can, and otherwise by one of two routes:
 * growing prefixes for a JPEG, or the embedded JPEG of any other container. A failed prefix read
 * goes back to the caller as the error.
 */
#include "handoff/plan/own_orientation.h"

#include "handoff/plan/kind_as_read.h"
#include "preview/containers/embedded_jpeg.h"
#include "preview/containers/jpeg_segments.h"
#include "preview/containers/pinned_bytes.h"

namespace vorlen::handoff {
namespace {

using files::PinnedSource;
using preview::Orientation;

constexpr std::uint64_t jpeg_probe = 64 << 10;

// Reads only as far as the frame header, before which the EXIF data stands.
WriterResult<Orientation> orientation_of_jpeg(const PinnedSource& file, std::uint64_t size,
                                              ByteView head) {
  constexpr std::uint64_t max_probe = 8 << 20;
  Bytes further;
  // An unknown orientation is final once the probe covers the file or the frame header has been
  // seen. Until then the prefix doubles, 64 KiB to 128 KiB and so on up to 8 MiB, and is read
  // again from offset 0.
  for (std::uint64_t probe = jpeg_probe;;) {
    const Orientation found = preview::jpeg_orientation(head);
    if (found != Orientation::unknown || probe >= size || preview::jpeg::frame_size(head))
      return found;
    probe *= 2;
    if (probe > max_probe) return fail(WriterFault::invalid_manifest);
    further = TRY(file.read_range(0, std::min(size, probe)));
    // `head` views the bytes that `further` owns, so it must be set anew after each read.
    head = further;
  }
}

WriterResult<Orientation> orientation_of_container(const PinnedSource& file, ByteView head) {
  const Orientation stated = preview::raw_container_orientation(head);
  if (stated != Orientation::unknown) return stated;
  preview::PinnedBytes source(file);
  // Without an embedded JPEG, empty bytes go on to the next step instead of an error.
  const Bytes embedded = preview::embedded_jpeg(source).value_or(Bytes());
  return preview::effective_raw_orientation(stated, preview::jpeg_orientation(embedded));
}

}  // namespace

std::uint64_t orientation_head_size(FileKind kind) {
  return kind == FileKind::jpeg ? jpeg_probe : preview::container_head_size;
}

WriterResult<Orientation> own_orientation(const PinnedSource& file, std::uint64_t size,
                                          FileKind kind, ByteView head) {
  if (kind_as_read(kind, head) == FileKind::jpeg) return orientation_of_jpeg(file, size, head);
  return orientation_of_container(file, head);
}

}  // namespace vorlen::handoff
