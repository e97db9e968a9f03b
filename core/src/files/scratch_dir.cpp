#include "files/scratch_dir.h"

#include "files/contained.h"
#include "files/names.h"

namespace vorlen::files {

IoResult<ScratchDir> ScratchDir::make(const Dir& parent, std::string_view prefix) {
  Dir own_parent = TRY(parent.duplicate());
  std::string name = std::string(prefix) + random_name();
  TRY(parent.make_dir(name, 0700));
  IoResult<Dir> dir = parent.open_dir(name);
  if (dir) return ScratchDir(std::move(own_parent), std::move(*dir), std::move(name));
  (void)parent.remove_dir(name);
  return fail(dir.error());
}

bool ScratchDir::remove() {
  if (dir_.fd() < 0) return false;
  // Closed first: a network share may refuse to remove a folder that is open.
  const std::optional<FileId> ours = dir_identity(Dir(std::move(dir_))).ok();
  return ours && ours == child_dir_identity(parent_, name_).ok() && parent_.remove_dir(name_);
}

}  // namespace vorlen::files
