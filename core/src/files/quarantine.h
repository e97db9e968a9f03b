#pragma once

#include "files/scratch_dir.h"

namespace vorlen::files {

enum class TempRemoval {
  gone,
  removed,
  left_in_place,  // It could not be shown to be ours, and was not touched.
  stuck,          // It could not be moved, or stays in the quarantine.
};

inline bool is_cleared(TempRemoval outcome) {
  return outcome == TempRemoval::gone || outcome == TempRemoval::removed;
}

// Removes the temporary files that a job left behind. A name never proves whose a file is, so none
// is deleted where it stands: it is moved into a private folder, where nobody can swap it, and
// deleted there if it is the very file that was recorded. The folder goes with this object.
class Quarantine {
 public:
  // `tag` is the one that the job gave to `temp_name`. `parent` must be on the files' volume.
  static IoResult<Quarantine> open(const Dir& parent, std::string_view tag);
  // Removes the job's earlier quarantines that hold nothing, or nothing but the recorded file.
  static IoResult<void> sweep(const Dir& parent, std::string_view tag,
                              std::optional<FileId> recorded = {});

  TempRemoval remove_temp(const Dir& root, std::string_view path, FileId recorded) const;

 private:
  Quarantine(ScratchDir folder, std::string_view tag) : folder_(std::move(folder)), tag_(tag) {}

  TempRemoval move_and_remove(const Dir& dir, std::string_view name, FileId recorded) const;

  ScratchDir folder_;
  std::string tag_;
};

}  // namespace vorlen::files
