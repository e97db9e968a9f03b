/*
 * Sorts files and folders by comparing their names or extensions with fixed lists, ignoring case.
 * Files go through `classify_file`, which asks for a photo format first and falls through to
 * `other`. Folders are judged by name too, except that a hand-off's folder is known by a marker
 * file, which has to be looked up on disk.
 */
#include "import/sources/kinds.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "import/relative_path.h"

namespace vorlen::import {
namespace {

constexpr auto photo_extensions = std::to_array<std::pair<std::string_view, ImageFormat>>({
    {"jpg", ImageFormat::jpeg},
    {"jpeg", ImageFormat::jpeg},
    {"raf", ImageFormat::raf},
    {"arw", ImageFormat::arw},
    {"nef", ImageFormat::nef},
    {"dng", ImageFormat::dng},
    {"cr2", ImageFormat::cr2},
    {"cr3", ImageFormat::cr3},
    {"pef", ImageFormat::pef},
    {"orf", ImageFormat::orf},
    {"rw2", ImageFormat::rw2},
});

bool is_unsupported_still(std::string_view extension) {
  return is_one_of(extension, {"heic", "heif", "hif", "png", "tif", "tiff", "3fr", "crw", "dcr",
                               "erf",  "fff",  "gpr", "iiq", "kdc", "mef",  "mos", "mrw", "nrw",
                               "ori",  "raw",  "rwl", "sr2", "srf", "srw",  "x3f"});
}

}  // namespace

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::ranges::any_of(
      names, [&](std::string_view known) { return text::equal_ignoring_case(name, known); });
}

std::optional<ImageFormat> photo_format_of(std::string_view file_name) {
  const std::string_view extension = extension_of(file_name);
  for (const auto& [known, format] : photo_extensions) {
    if (text::equal_ignoring_case(extension, known)) return format;
  }
  return std::nullopt;
}

// `photo` is returned exactly when `photo_format_of` finds a format. The walk relies on this, as
// it takes the format of each photo without checking that there is one. "clip.MOV" matches no
// photo or sidecar extension and is a video; "notes.txt" matches no list and is `other`.
FileClass classify_file(std::string_view file_name) {
  if (photo_format_of(file_name)) return FileClass::photo;
  const std::string_view extension = extension_of(file_name);
  if (is_one_of(extension, {"xmp", "aae", "thm"})) return FileClass::sidecar;
  if (is_one_of(extension, {"mov", "mp4", "m4v", "avi", "mts", "m2ts", "mxf"})) {
    return FileClass::video;
  }
  return is_unsupported_still(extension) ? FileClass::unsupported_still : FileClass::other;
}

bool is_skipped_directory(std::string_view name) {
  return name.starts_with('.') ||
         is_one_of(name, {"@eaDir", "#recycle", "#snapshot", "@Recycle", "__MACOSX", "$RECYCLE.BIN",
                          "System Volume Information", "lost+found"});
}

// A marker that cannot be looked at, or that is not a regular file, leaves the folder unmarked.
bool is_marked_selects_directory(const files::Dir& parent, std::string_view name) {
  const IoResult<files::Metadata> marker = parent.stat(join_path(name, selects_marker));
  return marker && marker->is_file();
}

// In card mode the walk asks this before `is_skipped_directory`, so a name on both lists, such as
// "lost+found", is tallied as excluded and not as hidden.
bool is_card_housekeeping(std::string_view name) {
  return name.starts_with("._") || text::ascii_lower(name).starts_with(".trash-") ||
         is_one_of(extension_of(name), {"ctg"}) ||
         is_one_of(name, {".Trashes", ".Spotlight-V100", ".fseventsd", ".DS_Store", "Thumbs.db",
                          "System Volume Information", "$RECYCLE.BIN", "lost+found"});
}

}  // namespace vorlen::import
