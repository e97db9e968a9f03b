/*
 * Cleans up below a preview root in two ways: it deletes stale staged files from shard folders,
 * and it takes down a whole folder tree slowly. Both ways begin at `open_plain_folder`, so a
 * missing folder or a link on the way ends the work without an error. A sweep carries on after a
 * failure and keeps the first one, whereas a removal stops at its first failure.
 */
#include "preview/store/clean_up.h"

#include "files/contained.h"
#include "preview/store/staged_file.h"

namespace vorlen::preview {
namespace {

using files::Dir;

// Counted over the whole tree and not per folder, so the pauses come at the 64th, 128th and 192nd
// entry, however deep they lie.
constexpr std::size_t batch_size = 64;
constexpr std::chrono::milliseconds batch_pause{1};

// Nothing when a step of the way is missing or is anything but a folder.
IoResult<std::optional<Dir>> open_plain_folder(const Path& root, const Path& relative) {
  // Starts at the parent so that `root` itself is checked like the steps below it: for root
  // `/a/cache` and relative `x/y`, `/a` is opened and then `cache`, `x` and `y` are checked in
  // turn.
  std::optional<Dir> dir = TRY(if_found(Dir::open(root.parent_path())));
  for (const Path& step : root.filename() / relative) {
    // An empty step is what a trailing slash leaves at the end of a path; the folder reached by
    // then is the answer.
    if (!dir || step.empty()) break;
    const std::optional<files::Metadata> entry = TRY(if_found(dir->stat(step.native())));
    if (!entry || !entry->is_dir()) return std::nullopt;
    dir = TRY(dir->open_dir(step.native()));
  }
  return dir;
}

// Each level hands its result to `note`, so a shard or file that fails does not keep its siblings
// from being swept.
class Sweep {
 public:
  explicit Sweep(files::FileTime cut_off) : cut_off_(cut_off) {}

  void sweep(const Path& root, const Path& folder) { note(sweep_shards(root, folder)); }

  IoResult<std::size_t> outcome() const {
    // A failure takes the place of the count, although the files counted so far stay removed.
    if (first_failure_) return fail(*first_failure_);
    return removed_;
  }

 private:
  IoResult<void> sweep_shards(const Path& root, const Path& relative) {
    const std::optional<Dir> folder = TRY(open_plain_folder(root, relative));
    if (!folder) return {};
    for (const files::DirEntry& entry : TRY(folder->list())) {
      if (entry.kind == files::FileKind::directory) note(sweep_shard(*folder, entry.name));
    }
    return {};
  }

  IoResult<void> sweep_shard(const Dir& folder, const std::string& name) {
    const Dir shard = TRY(folder.open_dir(name));
    for (const files::DirEntry& entry : TRY(shard.list())) {
      if (is_foreign_temp(entry.name, name)) note(remove_if_stale(shard, entry.name));
    }
    return {};
  }

  IoResult<void> remove_if_stale(const Dir& shard, const std::string& name) {
    const files::Metadata file = TRY(shard.stat(name));
    // A file modified exactly at the cut-off is removed, and one even slightly newer stays.
    if (!file.is_file() || file.modified > cut_off_) return {};
    TRY(shard.remove_file(name));
    ++removed_;
    return {};
  }

  void note(const IoResult<void>& result) {
    if (!result && !first_failure_) first_failure_ = result.error();
  }

  files::FileTime cut_off_;
  std::size_t removed_ = 0;
  std::optional<IoError> first_failure_;
};

class GentleRemoval {
 public:
  explicit GentleRemoval(const CancellationToken& cancel) : cancel_(cancel) {}

  // `if_swapped` is the message for a folder that is no longer the one that was emptied.
  IoResult<void> remove_folder(const Dir& parent, std::string_view name,
                               std::string_view if_swapped) {
    const Dir folder = TRY(parent.open_dir(name));
    TRY(empty(folder));
    // A cancelled removal is a success that leaves the folder partly emptied; going on would try
    // to remove a folder that still has entries.
    if (cancel_.is_cancelled()) return {};

    // `remove_dir` goes by name, so the name must still lead to the folder that was opened and
    // emptied above, not to one put there since.
    const files::FileId emptied = TRY(folder.metadata()).id;
    const files::FileId present = TRY(parent.stat(name)).id;
    if (present != emptied) return fail(IoError{.message = std::string(if_swapped)});
    return parent.remove_dir(name);
  }

 private:
  IoResult<void> empty(const Dir& folder) {
    for (const files::DirEntry& entry : TRY(folder.list())) {
      if (++visited_ % batch_size == 0) cancel_.wait_for(batch_pause);
      // Checked after the pause, so that a cancellation during it is seen before another entry
      // goes.
      if (cancel_.is_cancelled()) break;
      TRY(entry.kind == files::FileKind::directory
              ? remove_folder(folder, entry.name, "previous cache directory changed")
              : files::remove_child(folder, entry.name));
    }
    return {};
  }

  CancellationToken cancel_;
  std::size_t visited_ = 0;
};

}  // namespace

IoResult<std::size_t> sweep_stale_temps(const Path& root, const std::vector<Path>& folders,
                                        files::FileTime cut_off) {
  Sweep sweep(cut_off);
  for (const Path& folder : folders) sweep.sweep(root, folder);
  return sweep.outcome();
}

IoResult<void> remove_folder_gently(const Path& root, std::string_view name,
                                    const CancellationToken& cancel) {
  // `name` must be a single step, since it is used again as the entry's name in the folder's
  // parent.
  const std::optional<Dir> folder = TRY(open_plain_folder(root, name));
  if (!folder) return {};
  const Dir parent = TRY(folder->parent());
  return GentleRemoval(cancel).remove_folder(parent, name, "previous cache version changed");
}

}  // namespace vorlen::preview
