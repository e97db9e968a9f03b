/*
 * Recognises a maker note by its first bytes, or by the camera's make where the note has no
 * signature, and then reads the tags of that maker. The make must therefore be in the FileMeta
 * before fill_from_maker_note runs. Each layout has its own start for the directory and its own
 * base for the offsets inside it. What is found goes through the fill helpers, so it never
 * replaces a fact that is already known.
 */
#include "import/exif/maker_notes.h"

#include <cmath>

#include "import/exif/exif_facts.h"

namespace vorlen::import {
namespace {

using namespace std::string_view_literals;

constexpr std::uint16_t maker_note_tag = 37500;

namespace canon {
constexpr std::uint16_t settings = 0x01;
constexpr std::uint32_t longest_focal = 23;
constexpr std::uint32_t shortest_focal = 24;
constexpr std::uint32_t focal_units = 25;
constexpr std::uint16_t shot = 0x04;
constexpr std::uint32_t auto_gain = 1;
constexpr std::uint32_t base_gain = 2;
constexpr std::uint16_t lens_model = 0x95;
constexpr std::uint16_t sensor = 0xE0;
constexpr std::uint32_t left = 5;
constexpr std::uint32_t top = 6;
constexpr std::uint32_t right = 7;
constexpr std::uint32_t bottom = 8;
}  // namespace canon

namespace nikon {
constexpr std::uint16_t iso = 0x02;
constexpr std::uint16_t iso_info = 0x25;
constexpr std::uint16_t lens = 0x84;
}  // namespace nikon

namespace olympus {
constexpr std::uint16_t equipment = 0x2010;
constexpr std::uint16_t lens_model = 0x0203;
constexpr std::uint16_t processing = 0x2040;
constexpr std::uint16_t crop_width = 0x0614;
constexpr std::uint16_t crop_height = 0x0615;
}  // namespace olympus

namespace panasonic {
constexpr std::uint16_t lens_model = 0x51;
}  // namespace panasonic

// Both gains are in 32nds of a stop, and the automatic one may be negative.
std::optional<double> canon_iso(const Tags& note) {
  const std::optional<double> base = note.positive(canon::shot, canon::base_gain);
  if (!base) return std::nullopt;
  double automatic = note.number(canon::shot, canon::auto_gain).value_or(0);
  // A negative gain can arrive as an unsigned 16-bit number: 0xFFE0 is 65504, and less 65536 that
  // is -32, one stop down.
  if (automatic >= 0x8000) automatic -= 0x10000;
  // Gains that add up to 160 give 2^5 * 100 / 32 = ISO 100, and 176 gives 141.4.
  return std::exp2((*base + automatic) / 32) * 100 / 32;
}

std::optional<std::string> canon_lens_range(const Tags& note) {
  const auto focal = [&](std::uint32_t index) -> std::optional<double> {
    const std::optional<double> length = note.positive(canon::settings, index);
    if (!length) return std::nullopt;
    // Lengths are stored in units per millimetre. A missing or zero unit count is taken as 1,
    // which also avoids a division by zero.
    return *length / note.positive(canon::settings, canon::focal_units).value_or(1);
  };
  return describe_lens(focal(canon::shortest_focal), focal(canon::longest_focal));
}

std::optional<double> canon_edge(const Tags& note, std::uint32_t first, std::uint32_t last) {
  const std::optional<double> end = note.positive(canon::sensor, last);
  if (!end) return std::nullopt;
  // Both borders belong to the picture, hence the 1: from 10 to 2009 is 2000 pixels. A missing
  // first border counts as 0, and fill_size drops a result below 1.
  return *end - note.number(canon::sensor, first).value_or(0) + 1;
}

void fill_from_nikon(FileMeta& meta, const Tags& note) {
  // The speed is the second value of this entry, so an entry with a single value gives nothing and
  // the next one is tried.
  fill_iso(meta, note.positive(nikon::iso, 1));
  if (const std::optional<double> twelfths = note.positive(nikon::iso_info)) {
    // Twelve steps make one stop and 60 is ISO 100, so 72 gives 2^(6 - 5) * 100 = 200.
    fill_iso(meta, std::exp2(*twelfths / 12 - 5) * 100);
  }
  fill(meta.lens_model, describe_lens(note, nikon::lens));
}

void fill_from_olympus(FileMeta& meta, const Tags& note) {
  fill(meta.lens_model, note.child(olympus::equipment).text(olympus::lens_model));
  const Tags processing = note.child(olympus::processing);
  fill_size(meta, processing.number(olympus::crop_width), processing.number(olympus::crop_height));
}

}  // namespace

void fill_from_canon(FileMeta& meta, const Tags& note) {
  fill_iso(meta, canon_iso(note));
  // The written name has to come before the range, which would otherwise take its place.
  fill(meta.lens_model, note.text(canon::lens_model));
  fill(meta.lens_model, canon_lens_range(note));
  fill_size(meta, canon_edge(note, canon::left, canon::right),
            canon_edge(note, canon::top, canon::bottom));
}

void fill_from_maker_note(FileMeta& meta, const Tags& exif) {
  // A note small enough to sit inside its own entry has no position and is skipped.
  const std::optional<std::uint64_t> start = exif.position(maker_note_tag);
  if (!start) return;
  const Bytes head = exif.head(maker_note_tag, 12);
  const std::string_view signature = ByteView(head).text();
  const std::string make = meta.make.value_or("");

  // The sv suffix keeps the zero byte in the signature; a plain literal would end at "Nikon" and
  // match other versions of the note too.
  if (signature.starts_with("Nikon\0\2"sv)) {
    fill_from_nikon(meta, exif.structure_at(*start + 10));
  } else if (signature.starts_with("OLYMPUS\0"sv)) {
    // Offsets in this directory count from the start of the note, so that is passed as the base.
    // Where no base is given, they count from the same base as those of the EXIF directory.
    fill_from_olympus(meta, exif.directory_at(*start + 12, start));
  } else if (signature.starts_with("OM SYSTEM\0"sv)) {
    fill_from_olympus(meta, exif.directory_at(*start + 16, start));
  } else if (signature.starts_with("Panasonic\0"sv)) {
    fill(meta.lens_model, exif.directory_at(*start + 12).text(panasonic::lens_model));
  } else if (make.starts_with("NIKON") && !signature.starts_with("Nikon")) {
    fill_from_nikon(meta, exif.directory_at(*start));
  } else if (make == "Canon") {
    // This note has no signature to go by, so the make alone decides, and it must be exactly
    // "Canon".
    fill_from_canon(meta, exif.directory_at(*start));
  }
}

}  // namespace vorlen::import
