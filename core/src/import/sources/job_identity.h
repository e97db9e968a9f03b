#pragma once

#include "files/identity.h"

namespace vorlen::import {

// Lets a resumed job tell its source from another folder that has taken its path.
struct JobSourceIdentity {
  files::SourceIdentity root;
  files::SourceIdentity folder;

  static IoResult<JobSourceIdentity> of_open(const files::Dir& root, const files::Dir& folder);
  static IoResult<JobSourceIdentity> of_handles(const files::Dir& root, std::string_view subfolder);

  bool same_as(const JobSourceIdentity& other) const {
    return root.same_as(other.root) && folder.same_as(other.folder);
  }
};
JSON_RECORD(JobSourceIdentity, root, folder);

}  // namespace vorlen::import
