/*
 * Makes, removes and sweeps up private folders with random names, tied together by a process-wide
 * set of the names in use. A name enters the set before its folder exists and leaves it after the
 * attempt to remove the folder, so a sweep in the same process passes over the folder in between.
 */
#include "files/scratch_dir.h"

#include <set>

#include "base/guarded.h"
#include "base/scope_exit.h"
#include "files/contained.h"
#include "files/names.h"

namespace vorlen::files {
namespace {

Guarded<std::set<std::string>>& names_in_use() {
  static auto& names = *new Guarded<std::set<std::string>>;  // Threads may outlive `main`.
  return names;
}

IoResult<void> remove_leftover(const Dir& parent, const std::string& name,
                               const ScratchDir::IsOwn& is_own) {
  const Dir dir = TRY(parent.open_dir(name));
  for (const DirEntry& entry : TRY(dir.list())) {
    const Metadata file = TRY(dir.stat(entry.name));
    if (file.is_file() && is_own(entry.name, file.id)) TRY(dir.remove_file(entry.name));
  }
  // The removal below goes by name, so the name must still lead to the folder that was just
  // emptied.
  if (TRY(dir_identity(dir)) != TRY(child_dir_identity(parent, name))) {
    return fail(IoError{IoErrorKind::other, "the folder has been replaced"});
  }
  return parent.remove_dir(name);
}

}  // namespace

IoResult<ScratchDir> ScratchDir::make(const Dir& parent, std::string_view prefix) {
  Dir own_parent = TRY(parent.duplicate());
  std::string name = std::string(prefix) + random_name();
  // Entered first, as a sweep on another thread could otherwise take the new folder for a
  // leftover.
  names_in_use().lock()->insert(name);
  ScopeExit give_up([name] { names_in_use().lock()->erase(name); });
  TRY(parent.make_dir(name, 0700));
  IoResult<Dir> dir = parent.open_dir(name);
  if (dir) {
    give_up.dismiss();
    return ScratchDir(std::move(own_parent), std::move(*dir), std::move(name));
  }
  (void)parent.remove_dir(name);
  return fail(dir.error());
}

IoResult<void> ScratchDir::sweep(const Dir& parent, std::string_view prefix, const IsOwn& is_own,
                                 std::size_t name_digits) {
  IoResult<void> outcome;
  for (const DirEntry& entry : TRY(parent.list())) {
    if (!is_random_name(entry.name, prefix, name_digits) ||
        names_in_use().lock()->contains(entry.name))
      continue;
    // A failure does not end the sweep; of several, the last is answered.
    if (IoResult<void> removed = remove_leftover(parent, entry.name, is_own); !removed)
      outcome = removed;
  }
  return outcome;
}

bool ScratchDir::remove() {
  // The descriptor is moved out below, so a later call, such as the destructor's, ends here.
  if (dir_.fd() < 0) return false;
  const ScopeExit release([this] { names_in_use().lock()->erase(name_); });
  // Closed first: a network share may refuse to remove a folder that is open.
  const std::optional<FileId> ours = dir_identity(Dir(std::move(dir_))).ok();
  // An identity that could not be read is no value; without the check of `ours`, two failed reads
  // would compare as equal.
  return ours && ours == child_dir_identity(parent_, name_).ok() && parent_.remove_dir(name_);
}

}  // namespace vorlen::files
