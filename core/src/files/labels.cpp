/*
 * Turns paths, drive names and volume labels into text that the interface may show. Every label
 * that is not empty passes through `DisplayLabel::of`, which refuses what is unfit, while
 * `from_name` first mends it. The drive of a path is found from the mount table or else from the
 * path's text, and its name then starts the breadcrumb.
 */
#include "files/labels.h"

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"
#include "files/paths.h"
#include "files/volume_id.h"

namespace vorlen::files {
namespace {

constexpr std::size_t max_label_bytes = 255;

bool is_unfit(char32_t point) {
  return point == '/' || point == '\\' || unicode::is_control(point);
}

bool has_drive_prefix(std::string_view name) {
  return name.size() >= 2 && text::is_alpha(name[0]) && name[1] == ':';
}

// Linux spreads itself over mounts such as /home and /tmp, which nobody thinks of as drives. A file
// system served by a program, as a share, a phone or a cloud folder is, is one wherever it mounts.
bool is_drive(const Mount& mount) {
  return mount.is_network() || drive_folder(mount.mount_point).has_value() ||
         mount.type == "vfat" || mount.type == "exfat" || mount.type == "fuseblk" ||
         mount.type == "fuse" || mount.type.starts_with("fuse.");
}

// A mount that is no drive, such as `/`, does not settle it: the path's text may still name a
// drive's folder.
std::optional<Path> drive_folder_of(const Path& path, const MountTable& table) {
  const Mount* mount = table.find(path);
  return mount != nullptr && is_drive(*mount) ? mount->mount_point : drive_folder(path);
}

std::optional<DisplayLabel> label_of(const std::optional<Path>& folder) {
  return folder ? DisplayLabel::from_name(folder->filename().native()) : std::nullopt;
}

// A drive's name: the desktop mounts a drive in a folder named for it; one mounted elsewhere by
// hand is named by the name that its volume bears, where the device manager recorded one.
std::string drive_name(const Path& drive, const MountTable& table) {
  const Mount* mount = table.find(drive);
  // The nearest mount may lie above `drive` when that was found by text alone, and its volume's
  // name would then be the wrong one.
  if (mount != nullptr && mount->mount_point == drive && !drive_folder(drive) &&
      mount->device.starts_with("/dev/")) {
    if (std::optional<std::string> label = read_volume_label(mount->device)) {
      // A volume name with nothing to show, such as a blank one, gives way to the folder's name.
      if (DisplayLabel::from_name(*label)) return *label;
    }
  }
  return drive.filename().native();
}

std::vector<DisplayLabel> breadcrumb(std::string_view start_name, const Path& start,
                                     const Path& path) {
  std::vector<DisplayLabel> labels = {DisplayLabel::from_name_or(start_name, "Volume")};
  // A path that is not below `start` adds no parts, which leaves the start's label alone.
  for (const Path& part : relative_below(path, start).value_or(Path())) {
    labels.push_back(DisplayLabel::from_name_or(part.native(), "Folder"));
  }
  return labels;
}

}  // namespace

std::optional<DisplayLabel> DisplayLabel::of(std::string_view text) {
  const bool names_nothing = unicode::trim(text).empty() || text == "." || text == "..";
  if (names_nothing || text.size() > max_label_bytes || !unicode::is_valid(text) ||
      has_drive_prefix(text) || std::ranges::any_of(unicode::code_points(text), is_unfit)) {
    return std::nullopt;
  }
  DisplayLabel label;
  label.text_ = text;
  return label;
}

std::optional<DisplayLabel> DisplayLabel::from_name(std::string_view name) {
  // Replacing unfit characters would leave the colon, so only the letter is kept: `C:\Photos`
  // becomes `C_`.
  if (has_drive_prefix(name)) return of(std::string{name[0], '_'});
  std::u32string points = unicode::code_points(name);
  std::ranges::replace_if(points, is_unfit, U'_');
  // Cut only after the replacing, so that the limit holds for the final bytes. `of` still refuses
  // what cannot be mended, such as an empty name or `..`.
  return of(unicode::truncate(unicode::from_code_points(points), max_label_bytes));
}

// `fallback` must be a fit label itself, or the answer is an empty one.
DisplayLabel DisplayLabel::from_name_or(std::string_view name, std::string_view fallback) {
  const std::optional<DisplayLabel> label = from_name(name);
  return label ? *label : of(fallback).value_or(DisplayLabel());
}

std::vector<DisplayLabel> label_parts(const Path& path) {
  std::vector<DisplayLabel> labels;
  for (const Path& part : path.relative_path()) {
    if (auto label = DisplayLabel::from_name(part.native())) labels.push_back(std::move(*label));
  }
  // Parts without a label were left out before this, so they do not count towards the two:
  // `/a/b/c/` gives `b` and `c`, whatever its last slash adds.
  if (labels.size() > 2) labels.erase(labels.begin(), labels.end() - 2);
  return labels;
}

std::optional<DisplayLabel> volume_label(const Path& path) {
  return label_of(drive_folder(path));
}

std::optional<DisplayLabel> drive_label(const Path& path, const MountTable& table) {
  const std::optional<Path> drive = drive_folder_of(path, table);
  return drive ? DisplayLabel::from_name(drive_name(*drive, table)) : std::nullopt;
}

std::vector<DisplayLabel> source_location(const Path& path, const std::optional<Path>& home,
                                          const MountTable& table) {
  // The drive is tried before the home folder, so a home that lies on a drive of its own starts
  // from that drive's name.
  if (const std::optional<Path> drive = drive_folder_of(path, table)) {
    return breadcrumb(drive_name(*drive, table), *drive, path);
  }
  if (home && is_within(path, *home)) return breadcrumb("Home", *home, path);
  return breadcrumb("Internal disk", "/", path);
}

}  // namespace vorlen::files

namespace vorlen::json {

Status Codec<files::DisplayLabel>::read(const Value& value, files::DisplayLabel& out) {
  // Read with `of` and not `from_name`, so that an unfit label is an error rather than silently
  // changed into another.
  const auto label = files::DisplayLabel::of(TRY(from_value<std::string>(value)));
  if (!label) return fail(invalid_value(value, "a display label"));
  out = *label;
  return {};
}

}  // namespace vorlen::json
