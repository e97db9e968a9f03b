#include "import/pairing/rule.h"

#include <array>
#include <cstdlib>

#include "base/text.h"
#include "import/relative_path.h"
#include "import/sources/kinds.h"

namespace vorlen::import::pairing {
namespace {

bool is_raw_folder(std::string_view folder) {
  return is_one_of(file_name_of(folder),
                   {"raws", "raw", "arw", "cr2", "cr3", "dng", "nef", "orf", "raf", "rw2"});
}

bool is_jpeg_folder(std::string_view folder) {
  return is_one_of(file_name_of(folder), {"jpegs", "jpgs", "jpeg", "jpg"});
}

bool taken_together(const Row& a, const Row& b) {
  return a.exif_capture_ts && b.exif_capture_ts &&
         std::abs(*a.exif_capture_ts - *b.exif_capture_ts) <= 1;
}

}  // namespace

std::optional<std::string> pairing_stem(std::string_view filename) {
  const std::string_view extension = extension_of(filename);
  const std::string_view stem = stem_of(filename);
  if (stem.empty() || extension.empty() || text::contains(extension, "/")) return std::nullopt;
  return text::ascii_lower(stem);
}

bool in_export(std::string_view folder) {
  for (; !folder.empty(); folder = folder_of(folder)) {
    if (is_one_of(file_name_of(folder), {"export", "_export", "exports", "_exports"})) return true;
  }
  return false;
}

bool is_format_folder(std::string_view folder) {
  return is_raw_folder(folder) || is_jpeg_folder(folder);
}

bool related(const Row& a, const Row& b) {
  if (a.folder == b.folder) return true;
  const Row& raw = a.is_raw ? a : b;
  const Row& jpeg = a.is_raw ? b : a;
  return folder_of(a.folder) == folder_of(b.folder) && is_raw_folder(raw.folder) &&
         is_jpeg_folder(jpeg.folder) && taken_together(a, b);
}

bool may_pair(const Row& a, const Row& b) {
  const bool one_of_each = (a.is_raw && b.is_developed) || (a.is_developed && b.is_raw);
  // Two cameras at one event number their frames alike and may shoot in one second.
  const bool from_one_card = !a.card || !b.card || *a.card == *b.card;
  return one_of_each && a.stem == b.stem && from_one_card && related(a, b) &&
         !in_export(a.folder) && !in_export(b.folder);
}

}  // namespace vorlen::import::pairing
