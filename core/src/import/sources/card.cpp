/*
 * Tells a camera's card from other mounted volumes. The reported facts are checked first, so a
 * volume that fails them is not opened at all. Only then are folder names looked up in its root:
 * DCIM first, and the video folders only where DCIM is missing. A folder that cannot be listed or
 * opened counts as absent.
 */
#include "import/sources/card.h"

#include "import/sources/kinds.h"

namespace vorlen::import {
namespace {

// The folder in `parent` that has one of these names, in any case.
std::optional<files::Dir> find_folder(const files::Dir& parent,
                                      std::initializer_list<std::string_view> names) {
  for (const files::DirEntry& entry : parent.list().value_or(std::vector<files::DirEntry>())) {
    if (entry.kind == files::FileKind::directory && is_one_of(entry.name, names)) {
      return parent.open_dir(entry.name).ok();
    }
  }
  return std::nullopt;
}

bool has_video_folders(const files::Dir& root) {
  const std::optional<files::Dir> private_folder = find_folder(root, {"PRIVATE"});
  return find_folder(root, {"MP_ROOT"}) ||
         (private_folder && find_folder(*private_folder, {"AVCHD", "XAVC", "M4ROOT", "MP_ROOT"}));
}

}  // namespace

std::optional<Card> classify(const VolumeFacts& facts) {
  if (!facts.removable || facts.bus == Bus::other || facts.volume_uuid.value_or("").empty()) {
    return std::nullopt;
  }
  const IoResult<files::Dir> root = files::Dir::open(facts.root);
  if (!root) return std::nullopt;
  const bool has_dcim = find_folder(*root, {"DCIM"}).has_value();
  // A card with video folders alone still passes, and is returned with `has_dcim` false.
  if (!has_dcim && !has_video_folders(*root)) return std::nullopt;
  return Card{facts.root, *facts.volume_uuid, facts.volume_name, facts.size_bytes, has_dcim};
}

}  // namespace vorlen::import
