/*
 * Makes EXIF data fit a rendition in two different ways. One copies the source structure and
 * overwrites chosen fields at their old positions, so that data not understood here, such as maker
 * notes, survives. The other reads an allow-list of fields into sorted maps and writes a new
 * little-endian structure from them, so that nothing unlisted can follow. Both read through a view
 * of the source, and both fail when a directory they need cannot be read.
 */
#include "handoff/metadata/exif_filters.h"

#include <algorithm>
#include <map>

#include "handoff/metadata/tiff_view.h"

namespace vorlen::handoff {
namespace {

namespace tag = preview::tiff::tag;
using preview::tiff::entry_size;
using preview::tiff::Type;
using Directory = TiffView::Directory;
using Field = TiffView::Field;

constexpr std::uint16_t image_width = 256;
constexpr std::uint16_t image_length = 257;
constexpr std::uint16_t colour_space = 40961;
constexpr std::uint16_t srgb = 1;
constexpr std::uint16_t pixel_x_dimension = 40962;
constexpr std::uint16_t pixel_y_dimension = 40963;

// A copy of a structure, changed in place so that every offset in it stays true.
struct Editor {
  // Directories and values are read from here while changes go to `edited`, so an erased range can
  // still be looked up. It must be declared before `edited`, which is initialised from it.
  TiffView source;
  Bytes edited = source.data.to_bytes();

  // Changes every field with the tag, in case it occurs twice. A tag that is absent is not added,
  // since that would move the data behind it.
  MetadataResult<void> set(const Directory& directory, std::uint16_t wanted, std::uint32_t value) {
    for (const Field& field : directory.fields) {
      if (field.tag == wanted) TRY(set_number(edited, field, value, source.endian));
    }
    return {};
  }

  void erase(std::size_t begin, std::size_t length) {
    std::ranges::fill(std::span(edited).subspan(begin, length), 0);
  }

  // It shows the photo uncropped and unturned.
  MetadataResult<void> scrub_thumbnail(const Directory& directory) {
    const Field* offset = directory.find(tag::jpeg_offset);
    const Field* length = directory.find(tag::jpeg_length);
    // Refuses a thumbnail stored in strips, or one with only half of its offset and length pair,
    // because its pixels could not be found and erased. With neither field there is no JPEG to
    // erase, and just the directory goes.
    if (directory.find(tag::strip_offsets) != nullptr ||
        directory.find(tag::strip_byte_counts) != nullptr ||
        (offset == nullptr) != (length == nullptr)) {
      return fail(Malformed{});
    }
    if (offset != nullptr) {
      const ByteView thumbnail = TRY(or_malformed(source.data.slice(offset->value, length->value)));
      // Zeroes only what is certainly a whole JPEG, not a range that the file merely claims.
      if (!preview::jpeg::has_signature(thumbnail) ||
          !thumbnail.text().ends_with(preview::jpeg::end_of_image)) {
        return fail(Malformed{});
      }
      erase(offset->value, thumbnail.size());
    }
    // Clears from the entry count through the four-byte link. A directory of 6 entries takes 2 +
    // 72 + 4 = 78 bytes.
    erase(directory.position, directory.link_position() + 4 - directory.position);
    return {};
  }
};

// A field with its value in little-endian order.
struct SafeField {
  Type type;
  std::uint32_t count;
  Bytes value;
};
using SafeFields = std::map<std::uint16_t, SafeField>;

struct SafeTag {
  std::uint16_t tag;
  // Must match the source field exactly; a field of another type is left out, not converted.
  Type type;
  std::uint32_t max_count = 1;
};

// Counts the closing zero, so the text itself has at most 255 characters.
constexpr std::uint32_t max_text = 256;

constexpr SafeTag safe_main_tags[] = {
    {271, Type::ascii, max_text},    // Make
    {272, Type::ascii, max_text},    // Model
    {306, Type::ascii, max_text},    // DateTime
    {315, Type::ascii, max_text},    // Artist
    {33432, Type::ascii, max_text},  // Copyright
};

constexpr SafeTag safe_exif_tags[] = {
    {33434, Type::rational},         // ExposureTime
    {33437, Type::rational},         // FNumber
    {34850, Type::u16},              // ExposureProgram
    {34855, Type::u16},              // PhotographicSensitivity
    {36867, Type::ascii, max_text},  // DateTimeOriginal
    {36868, Type::ascii, max_text},  // DateTimeDigitized
    {37377, Type::signed_rational},  // ShutterSpeedValue
    {37378, Type::rational},         // ApertureValue
    {37378, Type::signed_rational},  // The same, as some programs write it
    {37380, Type::signed_rational},  // ExposureBiasValue
    {37383, Type::u16},              // MeteringMode
    {37385, Type::u16},              // Flash
    {37386, Type::rational},         // FocalLength
    {37521, Type::ascii, max_text},  // SubSecTimeOriginal
    {37522, Type::ascii, max_text},  // SubSecTimeDigitized
    {42034, Type::rational, 4},      // LensSpecification
    {42035, Type::ascii, max_text},  // LensMake
    {42036, Type::ascii, max_text},  // LensModel
};

MetadataResult<Bytes> little_endian_value(const TiffView& tiff, const Field& field) {
  // A fraction is two 4-byte words, and each is reversed on its own so that numerator and
  // denominator keep their order. A big-endian 1/250, 00 00 00 01 00 00 00 FA, becomes 01 00 00 00
  // FA 00 00 00. Text has one-byte words, which reversing leaves alone. Types other than text, u16
  // and fractions are not sized here, so a tag of another type needs its word size added first.
  const bool is_fraction = field.type == Type::rational || field.type == Type::signed_rational;
  const std::size_t narrow_word = field.type == Type::u16 ? 2 : 1;
  const std::size_t word = is_fraction ? 4 : narrow_word;
  Bytes value = TRY(tiff.value_of(field, word * field.count * (is_fraction ? 2 : 1))).to_bytes();
  for (std::size_t at = 0; tiff.endian == Endian::big && at < value.size(); at += word) {
    std::ranges::reverse(std::span(value).subspan(at, word));
  }
  return value;
}

MetadataResult<SafeFields> collect(const TiffView& tiff, const Directory& directory,
                                   std::span<const SafeTag> safe_tags) {
  SafeFields fields;
  for (const SafeTag& safe : safe_tags) {
    const Field* field = directory.find(safe.tag);
    // A field of an unexpected shape is skipped and the rest is still collected, whereas a value
    // that cannot be read fails the whole structure. The lower bound on the count also makes
    // `value.back()` below valid.
    if (field == nullptr || field->type != safe.type || field->count < 1 ||
        field->count > safe.max_count) {
      continue;
    }
    Bytes value = TRY(little_endian_value(tiff, *field));
    if (safe.type == Type::ascii && value.back() != 0) continue;
    fields.emplace(safe.tag, SafeField{safe.type, field->count, std::move(value)});
  }
  return fields;
}

template <std::unsigned_integral T>
SafeField number_field(Type type, T number) {
  SafeField field{type, 1, {}};
  append_number(field.value, number, Endian::little);
  return field;
}

std::size_t directory_size(std::size_t fields) {
  return 2 + fields * entry_size + 4;
}

// Writes directories one after the other, with their long values behind the last.
struct Writer {
  // Where the long values will begin in the finished structure. It must equal the header plus all
  // directories exactly, as offsets are written before the values are joined on.
  std::size_t values_start;
  Bytes head = ByteView("II*\0\x08\0\0\0"sv).to_bytes();
  Bytes values = {};

  void add_directory(const SafeFields& fields) {
    append_number(head, static_cast<std::uint16_t>(fields.size()), Endian::little);
    // The map yields its tags in ascending order, which TIFF requires of a directory.
    for (const auto& [number, field] : fields) {
      append_number(head, number, Endian::little);
      append_number(head, std::to_underlying(field.type), Endian::little);
      append_number(head, field.count, Endian::little);
      if (field.value.size() <= 4) {
        append(head, field.value);
        head.resize(head.size() + 4 - field.value.size());
      } else {
        append_number(head, static_cast<std::uint32_t>(values_start + values.size()),
                      Endian::little);
        append(values, field.value);
      }
    }
    append_number(head, std::uint32_t{0}, Endian::little);
  }
};

Bytes write_tiff(SafeFields main, SafeFields exif) {
  main.emplace(tag::orientation, number_field(Type::u16, std::uint16_t{1}));
  if (!exif.empty()) exif.emplace(colour_space, number_field(Type::u16, srgb));
  // Counts the pointer to the EXIF directory before it is added, because its value is this very
  // position. With only Make and ExposureTime collected, the main directory has 3 entries with
  // orientation and pointer, and ends at 8 + 42 = 50. The EXIF directory has 2 with the colour
  // space and ends at 80, where the values start: a Make of 6 bytes at 80, then ExposureTime at
  // 86.
  const std::size_t main_end = 8 + directory_size(main.size() + (exif.empty() ? 0 : 1));
  if (!exif.empty()) {
    main.emplace(tag::exif_directory,
                 number_field(Type::u32, static_cast<std::uint32_t>(main_end)));
  }
  Writer writer{main_end + (exif.empty() ? 0 : directory_size(exif.size()))};
  writer.add_directory(main);
  if (!exif.empty()) writer.add_directory(exif);
  append(writer.head, writer.values);
  return writer.head;
}

}  // namespace

MetadataResult<Bytes> exif_for_rendition(ByteView tiff, preview::Size size) {
  Editor editor{TRY(TiffView::of(tiff))};
  const Directory main = TRY(editor.source.first_directory());
  TRY(editor.set(main, image_width, size.width));
  TRY(editor.set(main, image_length, size.height));
  TRY(editor.set(main, tag::orientation, 1));
  if (main.next != 0) {
    TRY(editor.scrub_thumbnail(TRY(editor.source.directory(main.next))));
    // Cuts the link too, or a reader would follow it into the zeroed directory.
    editor.erase(main.link_position(), 4);
  }
  if (const Field* pointer = main.find(tag::exif_directory)) {
    const Directory exif = TRY(editor.source.directory(pointer->value));
    TRY(editor.set(exif, pixel_x_dimension, size.width));
    TRY(editor.set(exif, pixel_y_dimension, size.height));
    // A rendition is always sRGB, whatever the camera's word for its original.
    TRY(editor.set(exif, colour_space, srgb));
  }
  return std::move(editor.edited);
}

MetadataResult<std::optional<Bytes>> safe_tiff(ByteView tiff) {
  const TiffView view = TRY(TiffView::of(tiff));
  const Directory directory = TRY(view.first_directory());
  const SafeFields main = TRY(collect(view, directory, safe_main_tags));
  SafeFields exif;
  if (const Field* pointer = directory.find(tag::exif_directory)) {
    exif = TRY(collect(view, TRY(view.directory(pointer->value)), safe_exif_tags));
  }
  // Checked before writing, since `write_tiff` adds an orientation and would otherwise give a
  // structure with nothing from the source in it.
  if (main.empty() && exif.empty()) return std::nullopt;
  return write_tiff(main, exif);
}

}  // namespace vorlen::handoff
