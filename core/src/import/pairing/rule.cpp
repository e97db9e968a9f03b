/*
 * Decides whether two photos are one exposure, from their rows alone. `may_pair` is the full rule:
 * one RAW and one developed photo with equal stems, no clash of cards, a fitting place and no
 * export folder around either. `related` judges only the place, and asks for capture times just
 * when the two lie in different folders.
 */
#include "import/pairing/rule.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

#include "base/text.h"
#include "import/relative_path.h"
#include "import/sources/kinds.h"

namespace vorlen::import::pairing {
namespace {

constexpr std::array<std::string_view, 14> format_folders = {
    "raws",  "raw",  "arw",  "cr2", "cr3", "dng", "nef", "orf", "raf", "rw2",  // RAW
    "jpegs", "jpgs", "jpeg", "jpg"};
// Splits the list: the first ten names are RAW folders and the rest JPEG, so a new RAW name goes
// before the split and raises this count.
constexpr std::size_t raw_folders = 10;

bool is_named_one_of(std::string_view folder, std::span<const std::string_view> names) {
  return std::ranges::any_of(names, [name = file_name_of(folder)](std::string_view known) {
    return text::equal_ignoring_case(name, known);
  });
}

bool is_raw_folder(std::string_view folder) {
  return is_named_one_of(folder, std::span(format_folders).first(raw_folders));
}

bool is_jpeg_folder(std::string_view folder) {
  return is_named_one_of(folder, std::span(format_folders).subspan(raw_folders));
}

// A missing time on either side fails; 100 and 101 pass, 100 and 102 do not.
bool taken_together(const Row& a, const Row& b) {
  return a.exif_capture_ts && b.exif_capture_ts &&
         std::abs(*a.exif_capture_ts - *b.exif_capture_ts) <= 1;
}

}  // namespace

std::optional<std::string> pairing_stem(std::string_view filename) {
  const std::string_view extension = extension_of(filename);
  const std::string_view stem = stem_of(filename);
  // A slash in the extension means that the last dot belongs to a folder, as in "a.b/c".
  if (stem.empty() || extension.empty() || text::contains(extension, "/")) return std::nullopt;
  return text::ascii_lower(stem);
}

bool in_export(std::string_view folder) {
  for (; !folder.empty(); folder = folder_of(folder)) {
    if (is_one_of(file_name_of(folder), {"export", "_export", "exports", "_exports"})) return true;
  }
  return false;
}

std::span<const std::string_view> format_folder_names() {
  return format_folders;
}

bool is_format_folder(std::string_view folder) {
  return is_named_one_of(folder, format_folders);
}

bool related(const Row& a, const Row& b) {
  if (a.folder == b.folder) return true;
  // If `a` is not RAW, `b` is taken to be; `may_pair` checks that beforehand.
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
