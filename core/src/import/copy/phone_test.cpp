#include "import/copy/phone.h"

#include <gmock/gmock.h>

#include "base/hash.h"
#include "catalog/store/open.h"
#include "files/interceptor.h"
#include "files/names.h"
#include "testing/power_cut.h"
#include "testing/test_catalog.h"

namespace vorlen::import::copy::phone {
namespace {

using ::testing::ElementsAre;
using testing::must;
using testing::must_fail;
using ::testing::UnorderedElementsAre;
using Kind = PhoneCopyError::Kind;

// Hands out the bytes a few at a time, as a download does.
Body body_of(std::string bytes) {
  auto offset = std::make_shared<std::size_t>(0);
  return
      [bytes = std::move(bytes), offset](std::span<std::uint8_t> buffer) -> IoResult<std::size_t> {
        const std::size_t n = std::min({buffer.size(), bytes.size() - *offset, std::size_t{3}});
        std::copy_n(bytes.data() + *offset, n, buffer.data());
        *offset += n;
        return n;
      };
}

struct PhoneTest : ::testing::Test, testing::TestCatalog {
  PhoneTest() {
    run("INSERT INTO phone_photos (photo_uid, shoot_uid) VALUES (?1, ?2)", photo.uid, shoot);
  }

  PhoneResult<std::string> place(std::string bytes, std::string name = "IMG_1234.HEIC") {
    return publish(db, folder, shoot, photo.uid, name, hash, body_of(std::move(bytes)));
  }
  std::vector<std::string> files() { return temp.files("placed"); }
  std::tuple<std::string, std::optional<std::string>, std::optional<std::string>> row() {
    return one<std::tuple<std::string, std::optional<std::string>, std::optional<std::string>>>(
        "SELECT state, final_name, temp_name FROM phone_place_files");
  }

  const std::string bytes = "the photo, as the phone took it";
  const std::string hash = blake3_hex(bytes);
  const files::Dir folder = must(files::Dir::create_all(temp / "placed"));
  const testing::Added photo = add_photo({"phone.HEIC"});
  const std::string shoot = add_shoot("From the phone", {photo.id}).uid;
};

TEST_F(PhoneTest, APhotoIsPlacedOnceUnderItsOwnName) {
  EXPECT_EQ(must(place(bytes)), "IMG_1234.HEIC");
  EXPECT_EQ(row(), std::tuple("published", "IMG_1234.HEIC", std::nullopt));
  EXPECT_THAT(files(), ElementsAre("IMG_1234.HEIC"));
  EXPECT_EQ(temp.read("placed/IMG_1234.HEIC"), bytes);

  // Again, with or without the download, it is found where it was put.
  EXPECT_EQ(must(place("not even read")), "IMG_1234.HEIC");
  EXPECT_EQ(must(publish(db, folder, shoot, photo.uid, "IMG_1234.HEIC", hash, empty_body())),
            "IMG_1234.HEIC");
  EXPECT_THAT(files(), ElementsAre("IMG_1234.HEIC"));

  // Deleted since, it is not placed again behind the user's back.
  must(folder.remove_file("IMG_1234.HEIC"));
  EXPECT_EQ(must_fail(place(bytes)).kind, Kind::placed_mismatch);
  EXPECT_EQ(std::get<0>(row()), "published");
}

TEST_F(PhoneTest, ANameThatIsTakenIsNeverReplaced) {
  temp.write("placed/IMG_1234.HEIC", std::string_view("someone else's"));
  temp.write("placed/IMG_1234_1.HEIC", std::string_view("and another"));
  EXPECT_EQ(must(place(bytes)), "IMG_1234_2.HEIC");
  EXPECT_EQ(temp.read("placed/IMG_1234.HEIC"), "someone else's");

  // The same bytes already under the name are taken as the placed photo.
  run("DELETE FROM phone_place_files");
  must(folder.remove_file("IMG_1234_2.HEIC"));
  temp.write("placed/IMG_1234_1.HEIC", bytes);
  EXPECT_EQ(must(place(bytes)), "IMG_1234_1.HEIC");
  EXPECT_THAT(files(), UnorderedElementsAre("IMG_1234.HEIC", "IMG_1234_1.HEIC"));

  run("DELETE FROM phone_place_files");
  temp.write("placed/IMG_1234", std::string_view("taken"));
  EXPECT_EQ(must_fail(place(bytes, "IMG_1234")).kind, Kind::bad_name);
}

TEST_F(PhoneTest, BytesThatAreNotThePhotoLeaveNothing) {
  EXPECT_EQ(must_fail(place("something else")).kind, Kind::content_mismatch);
  EXPECT_EQ(row(), std::tuple("pending", std::nullopt, std::nullopt));
  EXPECT_EQ(must_fail(place("")).kind, Kind::content_mismatch);
  const Body endless = [](std::span<std::uint8_t> buffer) -> IoResult<std::size_t> {
    return buffer.size();
  };
  EXPECT_EQ(must_fail(publish(db, folder, shoot, photo.uid, "a.HEIC", hash, endless)).kind,
            Kind::too_large);
  EXPECT_THAT(files(), ElementsAre());
}

TEST_F(PhoneTest, AnInterruptedPlacementIsFinishedOrBegunAgain) {
  // The crash came after the rename, before the row said so.
  temp.write("placed/IMG_1234.HEIC", bytes);
  run("INSERT INTO phone_place_files (photo_uid, state, final_name) VALUES (?1, 'publishing', "
      "'IMG_1234.HEIC')",
      photo.uid);
  EXPECT_EQ(must(publish(db, folder, shoot, photo.uid, "IMG_1234.HEIC", hash, empty_body())),
            "IMG_1234.HEIC");
  EXPECT_EQ(std::get<0>(row()), "published");

  // The crash came after a name was recorded that another file held, before the rename was
  // refused: the verified temporary file still stands, and is given the next name without another
  // download. One that no longer holds the photo is removed, and the placement begins again.
  must(folder.remove_file("IMG_1234.HEIC"));
  temp.write("placed/IMG_1234.HEIC", std::string_view("someone else's"));
  for (const std::string& left : {bytes, std::string("half a photo")}) {
    SCOPED_TRACE(left);
    run("DELETE FROM phone_place_files");
    (void)folder.remove_file("IMG_1234_1.HEIC");
    const std::string hidden = files::temp_name(tag(shoot));
    const auto made = must(files::stat_path(temp.write("placed/" + hidden, left))).id;
    run("INSERT INTO phone_place_files (photo_uid, state, final_name, temp_name, temp_dev, "
        "temp_ino) VALUES (?1, 'publishing', 'IMG_1234.HEIC', ?2, ?3, ?4)",
        photo.uid, hidden, static_cast<std::int64_t>(made.device),
        static_cast<std::int64_t>(made.inode));
    if (left == bytes) {
      EXPECT_EQ(must(publish(db, folder, shoot, photo.uid, "IMG_1234.HEIC", hash, empty_body())),
                "IMG_1234_1.HEIC");
    } else {
      EXPECT_EQ(
          must_fail(publish(db, folder, shoot, photo.uid, "IMG_1234.HEIC", hash, empty_body()))
              .kind,
          Kind::content_mismatch);
      EXPECT_EQ(must(place(bytes)), "IMG_1234_1.HEIC");
    }
    EXPECT_THAT(files(), UnorderedElementsAre("IMG_1234.HEIC", "IMG_1234_1.HEIC"));
    EXPECT_EQ(temp.read("placed/IMG_1234_1.HEIC"), bytes);
  }

  // The crash came after the photo was found under a name already, before its temporary file was
  // removed: that goes now.
  const std::string hidden = files::temp_name(tag(shoot));
  const auto made = must(files::stat_path(temp.write("placed/" + hidden, bytes))).id;
  run("UPDATE phone_place_files SET state = 'publishing', temp_name = ?1, temp_dev = ?2, "
      "temp_ino = ?3",
      hidden, static_cast<std::int64_t>(made.device), static_cast<std::int64_t>(made.inode));
  EXPECT_EQ(must(place(bytes)), "IMG_1234_1.HEIC");
  EXPECT_EQ(row(), std::tuple("published", "IMG_1234_1.HEIC", std::nullopt));
  EXPECT_THAT(files(), UnorderedElementsAre("IMG_1234.HEIC", "IMG_1234_1.HEIC"));

  // Without it, the name was renamed to and then changed: that is for the user to settle.
  run("UPDATE phone_place_files SET state = 'publishing', final_name = 'IMG_1234.HEIC'");
  EXPECT_EQ(must_fail(place(bytes)).kind, Kind::placed_mismatch);
}

// The connection is let go before every look or write at the folder and the download. A library
// left at any step stops the placement with nothing more recorded, and the next one places the
// photo once, leaving nothing hidden.
TEST_F(PhoneTest, ALibraryLeftAtAnyStepStopsThePlacementUntilTheNextOne) {
  int steps = 0;
  for (bool left = true; left; ++steps) {
    SCOPED_TRACE(steps);
    bool held = false;
    int takes = 0;
    const Rows rows{.take = [&]() -> sqlite::Connection* {
                      held = takes++ < steps;
                      return held ? &db : nullptr;
                    },
                    .let_go = [&] { held = false; }};
    PhoneResult<std::string> placed = fail(PhoneCopyError(Kind::database, "not yet"));
    {
      const files::Interceptor watch([&](const files::DiskCall& call) -> IoResult<void> {
        if (call.path().native().contains("/placed")) {
          EXPECT_FALSE(held) << "the folder is looked at with the connection held";
        }
        return {};
      });
      placed = publish(rows, folder, shoot, photo.uid, "IMG_1234.HEIC", hash, body_of(bytes));
    }
    left = !placed;
    if (left) {
      EXPECT_EQ(placed.error().kind, Kind::database) << placed.error().message;
    }
    EXPECT_EQ(must(place(bytes)), "IMG_1234.HEIC");
    EXPECT_THAT(files(), ElementsAre("IMG_1234.HEIC"));
    EXPECT_EQ(row(), std::tuple("published", "IMG_1234.HEIC", std::nullopt));
    must(folder.remove_file("IMG_1234.HEIC"));
    run("DELETE FROM phone_place_files");
  }
  EXPECT_GT(steps, 3);
}

// Whatever a power cut leaves under the photo's name, the catalog knows that it put it there.
TEST(PhonePowerCut, AFileUnderItsNameIsAlwaysOneTheCatalogKnows) {
  const std::string bytes = "the photo, as the phone took it";
  int placed_before_the_cut = 0;
  for (int sync_point = 1;; ++sync_point) {
    SCOPED_TRACE(sync_point);
    testing::PowerCut power;
    testing::TempDir temp;
    std::optional db = testing::create_library(temp / "library");
    const testing::CatalogRows rows(*db, temp / "photos");
    const testing::Added photo = rows.add_photo({"phone.HEIC"});
    const std::string shoot = rows.add_shoot("From the phone", {photo.id}).uid;
    rows.run("INSERT INTO phone_photos (photo_uid, shoot_uid) VALUES (?1, ?2)", photo.uid, shoot);
    const files::Dir folder = must(files::Dir::create_all(temp / "placed"));
    power.arm(temp.path(), sync_point);
    (void)publish(*db, folder, shoot, photo.uid, "IMG_1234.HEIC", blake3_hex(bytes),
                  body_of(bytes));
    const bool cut = power.out();
    if (!cut) power.cut();  // Once it has all gone well, too.
    db.reset();
    power.power_on();

    const auto lease = must(catalog::CatalogLease::acquire(temp / "library", {}));
    catalog::CatalogConnection opened = must(catalog::open_catalog_leased(lease));
    if (temp.exists("placed/IMG_1234.HEIC")) {
      ++placed_before_the_cut;
      EXPECT_EQ(testing::CatalogRows(opened).one<std::optional<std::string>>(
                    "SELECT final_name FROM phone_place_files WHERE state IN ('publishing', "
                    "'published')"),
                "IMG_1234.HEIC");
    }
    if (!cut) break;
  }
  EXPECT_GT(placed_before_the_cut, 0);
}

TEST(PhoneNames, NumberedAndRefused) {
  EXPECT_EQ(must(collision_name("IMG_1.HEIC", 0)), "IMG_1.HEIC");
  EXPECT_EQ(must(collision_name("IMG_1.HEIC", 12)), "IMG_1_12.HEIC");
  EXPECT_EQ(must(collision_name("IMG_1", 0)), "IMG_1");
  for (const std::string& bad :
       std::vector<std::string>{"", ".", "..", "a/b.jpg", "a:b.jpg", "a\nb.jpg", "a\xc2\x85.jpg",
                                std::string(256, 'a')}) {
    EXPECT_EQ(must_fail(collision_name(bad, 0)).kind, Kind::bad_name) << bad;
  }
  EXPECT_EQ(must_fail(collision_name("IMG_1", 1)).kind, Kind::bad_name);
  EXPECT_EQ(must_fail(collision_name(std::string(250, 'a') + ".jpg", 1)).kind, Kind::bad_name);
  EXPECT_EQ(tag("0190a1b2-0000-7000-8000-00000000000f"), "0190a1b20000");
}

}  // namespace
}  // namespace vorlen::import::copy::phone
