#pragma once

#include <vector>

#include "base/json/codec.h"
#include "files/mounts.h"

namespace vorlen::files {

// A name that the interface may show. It can never be a path: it has 1 to 255 bytes, no separator,
// no drive prefix and no control character, and is not blank, "." or "..".
class DisplayLabel {
 public:
  // Nothing unless `text` is such a name already.
  static std::optional<DisplayLabel> of(std::string_view text);
  // Makes a file's or folder's name fit, if anything is left to show.
  static std::optional<DisplayLabel> from_name(std::string_view name);
  // The same, with `fallback` where nothing is.
  static DisplayLabel from_name_or(std::string_view name, std::string_view fallback);

  const std::string& text() const { return text_; }
  auto operator<=>(const DisplayLabel&) const = default;

 private:
  std::string text_;
};

// The labels of a path's last two components.
std::vector<DisplayLabel> label_parts(const Path& path);

// The name of the drive that `path` is on by its text alone; see `drive_folder`.
std::optional<DisplayLabel> volume_label(const Path& path);
// The same, or else the name of its mount point. Nothing for the system's own volumes.
std::optional<DisplayLabel> drive_label(const Path& path,
                                        const MountTable& table = read_mount_table());

// A breadcrumb to a resolved path, starting from its drive, "Home" or "Internal disk".
std::vector<DisplayLabel> source_location(const Path& path, const std::optional<Path>& home,
                                          const MountTable& table = read_mount_table());

}  // namespace vorlen::files

template <>
struct vorlen::json::Codec<vorlen::files::DisplayLabel> {
  static Status read(const Value& value, files::DisplayLabel& out);
  static Value write(const files::DisplayLabel& label) { return label.text(); }
  static std::string typescript(TypeScript&) { return "string"; }
};
