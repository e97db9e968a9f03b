/*
 * Finds the EXIF orientation in TIFF data, in a JPEG's segments or in the head of a RAW file. The
 * JPEG and CR3 paths only locate the TIFF structure inside their container and hand it to
 * tiff_orientation. What is missing or malformed gives unknown, which effective_raw_orientation
 * finally settles.
 */
#include "preview/containers/orientation.h"

#include "preview/containers/bmff.h"
#include "preview/containers/jpeg_segments.h"
#include "preview/containers/tiff.h"

namespace vorlen::preview {
namespace {

Orientation cr3_orientation(ByteView head) {
  MemorySource source(head);
  // Boxes are checked against the length of the head, so a "moov" box that runs past it is not
  // found.
  const std::optional<bmff::Range> metadata = bmff::cr3_metadata_boxes(source);
  if (!metadata) return Orientation::unknown;
  const std::optional<bmff::Box> first_directory = bmff::find_box(source, *metadata, "CMT1");
  if (!first_directory) return Orientation::unknown;
  // Cut the end first, as both positions count from the start of the head: for a body from 100 to
  // 300, first(300) and then after(100) leave its 200 bytes.
  return tiff_orientation(head.first(first_directory->body.end).after(first_directory->body.start));
}

}  // namespace

// Goes entry by entry, because `tiff` may be only the head of a file and end within the directory.
Orientation tiff_orientation(ByteView tiff) {
  const std::optional<tiff::Header> header = tiff::parse_header(tiff);
  if (!header) return Orientation::unknown;
  const ByteView directory = tiff.after(header->first_directory);
  const std::size_t count = directory.u16(0, header->endian).value_or(0);
  for (std::size_t i = 0; i < std::min(count, tiff::max_entries); ++i) {
    // The entries follow the directory's two-byte count.
    const auto entry = tiff::parse_entry(directory.after(2 + i * tiff::entry_size), header->endian);
    if (!entry) break;
    if (entry->tag == tiff::tag::orientation && entry->type == tiff::Type::u16 &&
        entry->count == 1) {
      return orientation_from(entry->value);
    }
  }
  return Orientation::unknown;
}

Orientation jpeg_orientation(ByteView file) {
  jpeg::Segments segments(file);
  while (const std::optional<jpeg::Segment> segment = segments.next()) {
    const Orientation found = tiff_orientation(segment->exif().value_or(ByteView()));
    // A segment without a usable orientation does not end the search, so a later one can still
    // supply it.
    if (found != Orientation::unknown) return found;
  }
  return Orientation::unknown;
}

Orientation raw_container_orientation(ByteView file) {
  const ByteView head = file.first(container_head_size);
  return tiff::parse_header(head) ? tiff_orientation(head) : cr3_orientation(head);
}

Orientation effective_raw_orientation(Orientation container, Orientation embedded) {
  if (container != Orientation::unknown) return container;
  // With 8 in the container and 1 in the JPEG the result is 8; with neither known the picture is
  // taken as upright.
  return embedded != Orientation::unknown ? embedded : Orientation::upright;
}

}  // namespace vorlen::preview
