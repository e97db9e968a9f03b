#include "catalog/store/catalog_identity.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "catalog/store/lease.h"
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

}  // namespace
}  // namespace vorlen::catalog
