#pragma once

#include <set>
#include <string>

#include "catalog/edits/transaction.h"
#include "catalog/store/logical_photo.h"

// Which files are in which shoot.
namespace vorlen::catalog {

struct ShootMembershipRequest {
  std::string shoot_uid;
  std::string image_uid;
};

SqlResult<bool> is_member(sqlite::Connection& db, std::int64_t shoot_id, ImageId image_id);

// Both take one file, not its partner, and answer whether anything changed. A cover stays the
// cover when it leaves.
Edited<bool> add_image_to_shoot_in(sqlite::Connection& db, LibraryMode mode,
                                   const ShootMembershipRequest& request);
Edited<bool> remove_image_from_shoot_in(sqlite::Connection& db, LibraryMode mode,
                                        const ShootMembershipRequest& request);

// Lets one transaction add any number of files to a shoot while raising its `membership_rev` once.
class MembershipBatch {
 public:
  // Entering a shoot again costs nothing.
  Edited<void> enter(sqlite::Connection& db, const std::string& shoot_uid);
  // Must run before the transaction commits.
  Edited<void> finish(sqlite::Connection& db);

 private:
  std::set<std::string> entered_;
};

}  // namespace vorlen::catalog
