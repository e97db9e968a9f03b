/*
 * Reads a photo's metadata straight from its container. `read_container` tells the format from the
 * first bytes and picks a reader, which finds the tag directories and passes them to shared fill
 * functions that add to one `FileMeta`. The order of those calls matters: the preferred source of
 * a fact is asked first and the fallbacks after it. Offsets and counts come from the file, so the
 * loops that follow them are capped.
 */
#include "import/exif/containers.h"

#include "import/exif/exif_facts.h"
#include "import/exif/maker_notes.h"
#include "preview/containers/bmff.h"
#include "preview/containers/jpeg_segments.h"
#include "preview/containers/raf.h"

namespace vorlen::import {
namespace {

using namespace std::string_view_literals;
using preview::ByteSource;
namespace bmff = preview::bmff;

namespace tag {
using namespace preview::tiff::tag;
constexpr std::uint16_t rw2_sensor_width = 2;
constexpr std::uint16_t rw2_sensor_height = 3;
constexpr std::uint16_t rw2_top = 4;
constexpr std::uint16_t rw2_left = 5;
constexpr std::uint16_t rw2_bottom = 6;
constexpr std::uint16_t rw2_right = 7;
constexpr std::uint16_t rw2_iso = 23;
constexpr std::uint16_t subfile_type = 254;
constexpr std::uint16_t width = 256;
constexpr std::uint16_t height = 257;
constexpr std::uint16_t exif_width = 40962;
constexpr std::uint16_t exif_height = 40963;
constexpr std::uint16_t default_crop_size = 50720;
}  // namespace tag

constexpr int max_segments = 1024;
constexpr int max_chained_directories = 8;
constexpr int max_raf_records = 256;

// A failed read looks like an empty one, so the readers have a single case of missing data to
// handle.
Bytes read_or_empty(ByteSource& file, std::uint64_t offset, std::uint64_t length) {
  return file.read({offset, length}).value_or(Bytes());
}

void fill_from_directories(FileMeta& meta, const Tags& main, const Tags& exif) {
  fill_from_exif(meta, main, exif);
  fill_from_maker_note(meta, exif);
  fill_lens_from_range(meta, main, exif);
}

// JPEG

struct JpegHeader {
  Tags main;
  std::optional<double> width;
  std::optional<double> height;
};

// Frame headers use C0 to CF, except C4 (Huffman tables), C8 (reserved) and CC (arithmetic coding
// conditions).
bool is_frame_marker(std::uint8_t marker) {
  return (marker & 0xF0) == 0xC0 && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Steps from segment to segment without reading them, since a phone puts megabytes there.
JpegHeader read_jpeg_header(ByteSource& file, std::uint64_t start) {
  constexpr std::uint8_t filler = 0xFF;
  constexpr std::uint8_t start_of_scan = 0xDA;
  constexpr std::uint8_t exif_marker = 0xE1;
  JpegHeader header;
  std::uint64_t position = start + preview::jpeg::start_of_image.size();
  for (int step = 0; step < max_segments && !header.width; ++step) {
    // Ten bytes are enough for either use: a frame's height and width end at byte 9, and an EXIF
    // segment's marker, length and "Exif" heading fill exactly ten.
    const Bytes bytes = read_or_empty(file, position, 10);
    const ByteView segment(bytes);
    const std::uint8_t marker = segment.u8(1).value_or(start_of_scan);
    if (segment.u8(0) != filler || marker == filler || marker == 0) {
      ++position;  // Some writers pad between segments.
      continue;
    }
    if (marker == start_of_scan) break;
    if (is_frame_marker(marker)) {
      header.height = segment.u16(5, Endian::big);
      header.width = segment.u16(7, Endian::big);
    } else if (marker == exif_marker && header.main.empty() &&
               segment.after(4).starts_with("Exif\0"sv)) {
      // The TIFF structure begins after the marker (2 bytes), the length (2) and the heading (6).
      // Only the first segment that yields tags is used.
      header.main = Tags::first_of(file, position + 10);
    }
    position += 2 + *segment.u16(2, Endian::big);
  }
  return header;
}

FileMeta read_jpeg(ByteSource& file) {
  const JpegHeader header = read_jpeg_header(file, 0);
  FileMeta meta;
  fill_from_directories(meta, header.main, header.main.child(tag::exif_directory));
  // Only the frame says what is there: tags outlive a resize, and the picture itself.
  meta.width = meta.height = 0;
  // The size was cleared because the tags may have set it. If no frame was found, there is nothing
  // to put in its place.
  fill_size(meta, header.width, header.height);
  return meta;
}

// The facts of a RAW file's own preview, whose size is not the photo's.
void fill_from_embedded_jpeg(FileMeta& meta, ByteSource& file, std::uint64_t start) {
  const Tags main = read_jpeg_header(file, start).main;
  fill_from_directories(meta, main, main.child(tag::exif_directory));
}

// TIFF

// The widest directory that does not call itself a reduced copy.
Tags full_picture(const Tags& main) {
  // Candidates are the subdirectories, then the main directory and those chained to it. The cap
  // counts the main one, and it also ends a chain that leads back to itself.
  std::vector<Tags> pictures = main.children(tag::sub_directories);
  Tags chained = main;
  for (int i = 0; i < max_chained_directories && !chained.empty(); ++i) {
    pictures.push_back(std::exchange(chained, chained.next()));
  }
  Tags widest;
  for (Tags& picture : pictures) {
    const bool is_reduced = picture.positive(tag::subfile_type).has_value();
    // An empty optional compares less than any value, so a directory without a width never wins,
    // and of equal widths the first stays. If none qualifies, the result is empty.
    if (!is_reduced && picture.positive(tag::width) > widest.positive(tag::width)) {
      widest = std::move(picture);
    }
  }
  return widest;
}

// A sensor has a margin that is no part of the picture, so a stated crop comes first. The EXIF size
// is such a crop, unless it is much smaller than the sensor and so a preview's.
void fill_tiff_size(FileMeta& meta, const Tags& main, const Tags& exif) {
  const Tags picture = full_picture(main);
  fill_size(meta, picture.number(tag::default_crop_size, 0),
            picture.number(tag::default_crop_size, 1));
  // With a sensor 6000 wide the limit is 5400: an EXIF width of 5700 is taken, one of 1920 is not.
  // A missing EXIF width fails the test, while a missing sensor width makes the limit 0.
  if (exif.number(tag::exif_width) >= 0.9 * picture.number(tag::width).value_or(0)) {
    fill_size(meta, exif.number(tag::exif_width), exif.number(tag::exif_height));
  }
  fill_size(meta, picture.number(tag::width), picture.number(tag::height));
}

FileMeta read_tiff(const Tags& main) {
  const Tags exif = main.child(tag::exif_directory);
  FileMeta meta;
  // The size is settled before the other facts, because the EXIF tags can bring a size of their
  // own that has not been weighed against the sensor.
  fill_tiff_size(meta, main, exif);
  fill_from_directories(meta, main, exif);
  return meta;
}

FileMeta read_rw2(ByteSource& file, const Tags& main) {
  // The picture's size is the distance between its borders: left 8 and right 6008 give 6000. A
  // missing border counts as 0, and the sensor's full size is the fallback.
  const auto edge = [&](std::uint16_t first, std::uint16_t last) {
    return main.number(last).value_or(0) - main.number(first).value_or(0);
  };
  FileMeta meta;
  fill_size(meta, edge(tag::rw2_left, tag::rw2_right), edge(tag::rw2_top, tag::rw2_bottom));
  fill_size(meta, main.number(tag::rw2_sensor_width), main.number(tag::rw2_sensor_height));
  fill_from_exif(meta, main, main.child(tag::exif_directory));
  if (const auto jpeg = main.position(tag::panasonic_jpeg))
    fill_from_embedded_jpeg(meta, file, *jpeg);
  // This format's own ISO tag is asked last, after the EXIF directory and the embedded preview.
  fill_iso(meta, main.number(tag::rw2_iso));
  return meta;
}

// CR3

FileMeta read_cr3(ByteSource& file, bmff::Range boxes) {
  // Each of these boxes holds a TIFF structure of its own, so its tags are read from the start of
  // the box's body. A box that is not there gives empty tags.
  const auto structure = [&](std::string_view type) {
    const std::optional<bmff::Box> box = bmff::find_box(file, boxes, type);
    return box ? Tags::first_of(file, box->body.start) : Tags();
  };
  const Tags main = structure("CMT1");
  const Tags exif = structure("CMT2");
  FileMeta meta;
  fill_tiff_size(meta, main, exif);
  fill_from_exif(meta, main, exif);
  fill_from_canon(meta, structure("CMT3"));
  return meta;
}

// RAF

// Its records are a tag, a length and a value; a size is the height, then the width.
void fill_raf_size(FileMeta& meta, ByteSource& file, std::uint64_t records, std::uint16_t wanted) {
  // The records follow a four-byte count. If that count cannot be read it is taken as 0, and the
  // size is left as it was.
  std::uint64_t position = records + 4;
  const auto count = ByteView(read_or_empty(file, records, 4)).u32(0, Endian::big).value_or(0);
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, max_raf_records); ++i) {
    const Bytes bytes = read_or_empty(file, position, 8);
    const ByteView record(bytes);
    if (record.empty()) return;
    if (record.u16(0, Endian::big) == wanted) {
      return fill_size(meta, record.u16(6, Endian::big), record.u16(4, Endian::big));
    }
    position += 4 + *record.u16(2, Endian::big);
  }
}

FileMeta read_raf(ByteSource& file, ByteView head, preview::Span jpeg) {
  constexpr std::uint16_t cropped_size = 0x111;
  constexpr std::uint16_t full_size = 0x100;
  FileMeta meta;
  if (const std::optional<std::uint32_t> records = head.u32(92, Endian::big)) {
    // The cropped size goes first, as the full one includes the sensor's margin and serves only as
    // a fallback.
    fill_raf_size(meta, file, *records, cropped_size);
    fill_raf_size(meta, file, *records, full_size);
  }
  fill_from_embedded_jpeg(meta, file, jpeg.offset);
  return meta;
}

}  // namespace

FileMeta read_container(ByteSource& file) {
  // 128 bytes reach past the last header field that `read_raf` takes from here, the four bytes at
  // 92.
  const Bytes head = file.head(128).value_or(Bytes());
  if (preview::jpeg::has_signature(head)) return read_jpeg(file);
  if (const auto jpeg = preview::raf::jpeg_span(head)) return read_raf(file, head, *jpeg);
  if (const auto boxes = bmff::cr3_metadata_boxes(file)) return read_cr3(file, *boxes);

  // Whatever has matched no other format is read as TIFF. RW2 is laid out like TIFF but has its
  // own signature, and it keeps its size in other tags.
  const Tags main = Tags::first_of(file, 0);
  return ByteView(head).starts_with("IIU\0"sv) ? read_rw2(file, main) : read_tiff(main);
}

}  // namespace vorlen::import
