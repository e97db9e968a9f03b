#include "native/library/boundary_error.h"

#include <gmock/gmock.h>

#include "import/error.h"
#include "native/import/jobs/core_errors.h"
#include "testing/small_disk.h"
#include "testing/test_catalog.h"

namespace vorlen {
namespace {

using ::testing::HasSubstr;
using testing::must_fail;

// A full disk is something the user can mend, and must not be told as a broken catalog, or
// reported as a fault of the program's.
TEST(BoundaryError, ACatalogOnAFullDiskSaysThatTheDiskIsFull) {
  const testing::SmallDisk disk(4 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs privileges";
  catalog::CatalogConnection db = testing::create_library(disk / "library");
  disk.fill();
  const sqlite::Error full = must_fail(
      db.execute("INSERT INTO shoots (uid, name) VALUES (?1, ?2)", "s", std::string(100'000, 'x')));

  const BoundaryError direct(full);
  const BoundaryError edited{catalog::EditError(full)};
  const BoundaryError imported = import_ipc::to_boundary(import::ImportError(full));
  for (const BoundaryError& error : {direct, edited, imported}) {
    EXPECT_EQ(error.code, ImportErrorCode::catalog_disk_full);
    EXPECT_THAT(error.message, HasSubstr("is full"));
    EXPECT_EQ(classify(error), Failure::expected(ErrorCode::disk_full));
  }

  // A catalog that fails otherwise is still the fault it was.
  EXPECT_EQ(BoundaryError(sqlite::Error{1, "no such table"}).code, ImportErrorCode::catalog_failed);
  EXPECT_EQ(classify(BoundaryError::from_core("copy_aborted")), Failure::expected(ErrorCode::io));
}

}  // namespace
}  // namespace vorlen
