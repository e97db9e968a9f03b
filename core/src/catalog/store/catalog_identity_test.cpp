#include "catalog/store/catalog_identity.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "catalog/store/lease.h"
#include "files/own_folder.h"
#include "testing/fuse_share.h"
#include "testing/must.h"
#include "testing/temp_dir.h"
#include "testing/test_catalog.h"

namespace vorlen::catalog {
namespace {

using testing::must;

// What is kept for a library's photos outside its catalog must not pass to a copy of the library,
// whose photos have the same uids; the same file keeps its name at every opening.
TEST(CatalogIdentity, ACopyOfTheFileIsNamedAnewAndTheFileKeepsItsName) {
  const testing::TempDir temp;
  const auto identity_of = [&](std::string_view folder) {
    return must(
        files::SourceIdentity::of_entry(must(files::Dir::open(temp / folder)), catalog_file_name));
  };
  std::string first;
  {
    CatalogConnection db = testing::create_library(temp / "library");
    first = must(identify_catalog(db, identity_of("library")));
    EXPECT_EQ(must(identify_catalog(db, identity_of("library"))), first);
    EXPECT_EQ(must(identify_catalog(db, std::nullopt)), first) << "a file that can't be looked at";
  }
  std::filesystem::create_directories(temp / "copy");
  std::filesystem::copy_file(temp / "library" / catalog_file_name,
                             temp / "copy" / catalog_file_name);
  const auto open = [&](std::string_view folder) {
    return must(sqlite::Connection::open((temp / folder / catalog_file_name).string(),
                                         sqlite::Access::read_write));
  };
  sqlite::Connection copy = open("copy");
  const std::string copied = must(identify_catalog(copy, identity_of("copy")));
  EXPECT_NE(copied, first);
  EXPECT_EQ(must(identify_catalog(copy, identity_of("copy"))), copied) << "and keeps it";
  sqlite::Connection original = open("library");
  EXPECT_EQ(must(identify_catalog(original, identity_of("library"))), first);

  sqlite::Connection read_only = must(sqlite::Connection::open(
      (temp / "copy" / catalog_file_name).string(), sqlite::Access::read_only));
  must(copy.execute("DELETE FROM settings WHERE key = 'catalog.identity.v1'"));
  const std::string unkept = must(identify_catalog(read_only, identity_of("copy")));
  EXPECT_NE(unkept, must(identify_catalog(read_only, identity_of("copy"))))
      << "a name that could not be kept serves one opening";
}

// A share keeps no time of a file's making and hands out device and inode numbers afresh at each
// mount: the file at the path where it was named keeps its name once the share is mounted again,
// and a connection to it then is to the open library's file, while a copy at another place on the
// share is named anew and is not taken for it.
TEST(CatalogIdentity, TheFileOnAShareMountedAgainKeepsItsName) {
  const testing::TempDir temp;
  for (const char* name : {"share", "other", "filler"}) temp.dir(name);
  { CatalogConnection created = testing::create_library(temp / "served/library"); }
  std::string why_not;
  std::unique_ptr<testing::FuseShare> share =
      testing::FuseShare::serve(temp / "served", temp / "share", why_not);
  if (!share) GTEST_SKIP() << "skipped, since " << why_not;
  const auto identity_at = [&](std::string_view folder) {
    return must(files::SourceIdentity::of_entry(must(files::Dir::open(temp / "share" / folder)),
                                                catalog_file_name));
  };
  // The share is served read-only, so the catalog is written where it is served from.
  const auto open = [&](std::string_view folder) {
    return must(sqlite::Connection::open((temp / "served" / folder / catalog_file_name).string(),
                                         sqlite::Access::read_write));
  };
  const Path at = temp / "share/library" / catalog_file_name;
  const files::SourceIdentity recorded = identity_at("library");
  ASSERT_TRUE(files::known_only_within_a_mount(recorded));
  sqlite::Connection db = open("library");
  // Named as an older version named it, with no path, which the next opening keeps.
  const std::string first = must(identify_catalog(db, recorded));
  EXPECT_EQ(must(identify_catalog(db, recorded, at)), first);

  // Mounted again while another mount holds the number that it had.
  share.reset();
  const std::unique_ptr<testing::FuseShare> filler =
      testing::FuseShare::serve(temp / "other", temp / "filler", why_not);
  share = testing::FuseShare::serve(temp / "served", temp / "share", why_not);
  ASSERT_TRUE(share && filler) << why_not;
  const files::SourceIdentity now = identity_at("library");
  ASSERT_NE(now.device, recorded.device);
  EXPECT_TRUE(is_same_catalog_file(db, recorded, now, first)) << "reconnected to its own file";
  EXPECT_EQ(must(identify_catalog(db, now, at)), first) << "opened again";

  std::filesystem::create_directories(temp / "served/copy");
  std::filesystem::copy_file(temp / "served/library" / catalog_file_name,
                             temp / "served/copy" / catalog_file_name);
  sqlite::Connection copy = open("copy");
  const files::SourceIdentity copied = identity_at("copy");
  const std::string named =
      must(identify_catalog(copy, copied, temp / "share/copy" / catalog_file_name));
  EXPECT_NE(named, first) << "a copy elsewhere";
  EXPECT_FALSE(is_same_catalog_file(copy, now, copied, first));
}

}  // namespace
}  // namespace vorlen::catalog
