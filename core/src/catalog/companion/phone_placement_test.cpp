/*
 * Links a placed photo, cuts the simulated power and reopens the catalog to check that the link,
 * its state and the new file name are all still there.
 */
#include "catalog/companion/phone_placement.h"

#include <gmock/gmock.h>

#include "catalog/store/open.h"
#include "testing/power_cut.h"
#include "testing/test_catalog.h"

namespace vorlen::catalog {
namespace {

using testing::must;

// The cloud is told of a placed photo as soon as it is linked, and may then let its own copy go.
TEST(PhonePlacement, ALinkedPhotoStaysLinkedThroughAPowerCut) {
  testing::PowerCut power;
  testing::TempDir temp;
  std::optional db = testing::create_library(temp / "library");
  const testing::CatalogRows rows(*db, temp / "photos");
  // Starts with another name than the linked one, so the last check fails if the rename is lost.
  const testing::Added photo = rows.add_photo({"phone.HEIC"});
  const std::int64_t root = rows.add_root(temp / "placed");
  const std::string shoot = rows.add_shoot("From the phone", {photo.id}).uid;
  rows.run("INSERT INTO phone_photos (photo_uid, shoot_uid) VALUES (?1, ?2)", photo.uid, shoot);
  rows.run("INSERT INTO phone_place_files (photo_uid, state) VALUES (?1, 'published')", photo.uid);
  // Armed only after the setup, right before the call under test.
  power.arm(temp.path(), 0);
  must(phone_placement::link_placed(*db, photo.uid, root, "IMG_1234.HEIC", "IMG_1234.HEIC"));
  // The cut comes before the connection closes, so an orderly close cannot be what saves the link.
  power.cut();
  db.reset();
  power.power_on();

  const auto lease = must(CatalogLease::acquire(temp / "library", {}));
  CatalogConnection opened = must(open_catalog_leased(lease));
  const testing::CatalogRows after(opened);
  EXPECT_EQ(after.one("SELECT placed FROM phone_photos"), 1);
  EXPECT_EQ(after.one<std::string>("SELECT state FROM phone_place_files"), "linked");
  EXPECT_EQ(after.one<std::string>("SELECT filename FROM images"), "IMG_1234.HEIC");
}

}  // namespace
}  // namespace vorlen::catalog
