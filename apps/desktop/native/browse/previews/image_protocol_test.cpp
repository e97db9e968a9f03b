#include "native/browse/previews/image_protocol.h"

#include <fmt/core.h>
#include <gmock/gmock.h>

#include <future>

#include "files/interceptor.h"
#include "testing/photo_files.h"
#include "testing/picture.h"
#include "testing/test_catalog.h"

namespace vorlen::image_protocol {
namespace {

using namespace vorlen::testing;
using platform::SchemeResponse;
using preview::PreviewKind;
using preview::Size;

// A library whose photos are on a drive that is not connected, but whose full previews are stored.
struct ImageProtocolTest : ::testing::Test {
  ImageProtocolTest() {
    catalog::CatalogConnection db = create_library(temp / "library");
    const CatalogRows rows(db, temp / "unplugged");
    for (const char* name : {"a.jpg", "b.jpg"}) photos.push_back(rows.add_photo({.path = name}));
    catalog.let_go(catalog.replace(std::move(db)));
    protocol.set_store_if_unset(temp / "previews");
    for (const Added& photo : photos) {
      must(
          protocol.store()->write({photo.uid, PreviewKind::full}, jpeg_file({.size = {600, 400}})));
    }
  }

  SchemeResponse get(const Added& photo, std::string_view size) {
    std::promise<SchemeResponse> answered;
    const auto request = platform::SchemeRequest::from_url(
        fmt::format("vrn://localhost/preview/{}/{}/{}", photo.id, photo.uid, size));
    protocol.handle(
        request,
        scheme::Reply([&](SchemeResponse response) { answered.set_value(std::move(response)); },
                      scheme::Protocol::image));
    return answered.get_future().get();
  }

  TempDir temp;
  std::vector<Added> photos;
  library::CatalogState catalog;
  ImageProtocolState protocol{catalog, system_clock()};
};

TEST_F(ImageProtocolTest, AThumbThatTheStoreRefusesIsShownFromTheFullPreviewAllTheSame) {
  const std::pair<const Added&, int> refusals[] = {{photos[0], ENOSPC}, {photos[1], EACCES}};
  for (const auto& [photo, refusal] : refusals) {
    const files::Interceptor refuse_thumbs([&](const files::DiskCall& call) -> IoResult<void> {
      if (call.op == files::DiskOp::create && call.path().native().contains("/thumb/")) {
        return fail(IoError::from_errno(refusal));
      }
      return {};
    });
    const SchemeResponse thumb = get(photo, "thumb");
    ASSERT_EQ(thumb.status, 200) << thumb.headers.at("x-vorlen-error");
    EXPECT_EQ(decoded(thumb.body).size(), (Size{256, 171}));
    EXPECT_FALSE(must(protocol.store()->read({photo.uid, PreviewKind::thumb})));
  }
}

// Without a word, every photo that has no preview kept would show none, and nobody would know why.
TEST_F(ImageProtocolTest, AFullDiskOfPreviewsIsToldOnceAndNamesTheStore) {
  std::vector<Added> here;
  {
    const auto writer = catalog.lock();
    const CatalogRows rows(**writer);
    const std::int64_t root = rows.add_root(temp / "photos");
    for (const char* name : {"c.jpg", "d.jpg"}) {
      temp.write(Path("photos") / name, jpeg_file({.size = {600, 400}}));
      here.push_back(rows.add_photo({.path = name, .root_id = root}));
    }
    catalog.roots().install_root_id(root, must(files::Dir::open(temp / "photos")));
  }
  std::vector<Path> told;
  protocol.set_on_disk_full([&](const Path& store) { told.push_back(store); });
  const files::Interceptor full([&](const files::DiskCall& call) -> IoResult<void> {
    if (call.op == files::DiskOp::create && call.path().native().contains("/previews/")) {
      return fail(IoError::from_errno(ENOSPC));
    }
    return {};
  });
  for (const Added& photo : here) EXPECT_NE(get(photo, "full").status, 200);
  EXPECT_THAT(told, ::testing::ElementsAre(temp / "previews"));
}

}  // namespace
}  // namespace vorlen::image_protocol
