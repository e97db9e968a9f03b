/*
 * Identifies a source's root and a folder of it from open handles; if either step fails, its error
 * is returned instead of half a pair.
 */
#include "import/sources/job_identity.h"

namespace vorlen::import {

IoResult<JobSourceIdentity> JobSourceIdentity::of_open(const files::Dir& root,
                                                       const files::Dir& folder) {
  // Read once, so that both folders are identified against the same mounts.
  const files::MountTable mounts = files::read_mount_table();
  files::SourceIdentity of_root = TRY(files::SourceIdentity::of_dir(root, mounts));
  files::SourceIdentity of_folder = TRY(files::SourceIdentity::of_dir(folder, mounts));
  return JobSourceIdentity{std::move(of_root), std::move(of_folder)};
}

IoResult<JobSourceIdentity> JobSourceIdentity::of_handles(const files::Dir& root,
                                                          std::string_view subfolder) {
  return of_open(root, TRY(root.open_dir(subfolder, files::Links::beneath)));
}

}  // namespace vorlen::import
