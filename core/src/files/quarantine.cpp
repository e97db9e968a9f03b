/*
 * Deletes a job's temporary file by moving it into a private scratch folder and checking its
 * identity again there. The name, the recorded identity and the file type are checked before the
 * move, so a mismatch leaves the file where it is. The job's tag ties together the temporary
 * names, the quarantine folders and the sweep of earlier ones.
 */
#include "files/quarantine.h"

#include <fmt/core.h>

#include "files/names.h"

namespace vorlen::files {
namespace {

bool is_file_with_id(const IoResult<Metadata>& entry, FileId id) {
  return entry && entry->is_file() && entry->id == id;
}

TempRemoval gone_or(TempRemoval otherwise, const IoError& error) {
  return error.kind == IoErrorKind::not_found ? TempRemoval::gone : otherwise;
}

std::string folder_prefix(std::string_view tag) {
  return fmt::format(".vorlen-quarantine-{}-", tag);
}

}  // namespace

IoResult<void> Quarantine::sweep(const Dir& parent, std::string_view tag,
                                 std::optional<FileId> recorded) {
  // Without a recorded identity this comparison is false for every file.
  return ScratchDir::sweep(parent, folder_prefix(tag),
                           [&](std::string_view, FileId id) { return id == recorded; });
}

IoResult<Quarantine> Quarantine::open(const Dir& parent, std::string_view tag) {
  return Quarantine(TRY(ScratchDir::make(parent, folder_prefix(tag))), tag);
}

TempRemoval Quarantine::remove_temp(const Dir& root, std::string_view path, FileId recorded) const {
  const IoResult<SplitPath> parts = split(path);
  // The name is judged before the disk is touched.
  if (!parts || !is_temp_name(parts->name, tag_)) return TempRemoval::left_in_place;
  const IoResult<Dir> dir = root.open_dir(parts->folder);
  if (!dir) return gone_or(TempRemoval::left_in_place, dir.error());
  const IoResult<Metadata> entry = dir->stat(parts->name);
  if (!entry) {
    (void)sweep(folder_.parent(), tag_, recorded);  // A crash may have caught it on its way out.
    return gone_or(TempRemoval::left_in_place, entry.error());
  }
  if (!is_file_with_id(entry, recorded)) return TempRemoval::left_in_place;
  return move_and_remove(*dir, parts->name, recorded);
}

TempRemoval Quarantine::move_and_remove(const Dir& dir, std::string_view name,
                                        FileId recorded) const {
  const Dir& quarantine = folder_.dir();
  const std::string held_as = "q-" + random_name();
  const IoResult<void> moved = dir.rename_noreplace(name, quarantine, held_as);
  // A file that vanished between the look and the move counts as gone.
  if (!moved) return gone_or(TempRemoval::stuck, moved.error());
  // Another file may have taken the name just before the move. It fails this second check, is not
  // deleted and stays in the quarantine, which reports stuck.
  const bool removed =
      is_file_with_id(quarantine.stat(held_as), recorded) && quarantine.remove_file(held_as);
  return removed ? TempRemoval::removed : TempRemoval::stuck;
}

}  // namespace vorlen::files
