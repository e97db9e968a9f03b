/*
 * Pins and verifies real folders in a temporary directory, so that renames, links and leftovers
 * are those of the file system. Faults come from an `Interceptor` that answers for disk calls
 * while it lives, and silence from a `HangingDrive`. The fixture keeps `dir` open on the folder,
 * to list what a probe leaves in it.
 */
#include "files/locations.h"

#include <gmock/gmock.h>

#include "files/interceptor.h"
#include "testing/hanging_drive.h"
#include "testing/must.h"
#include "testing/temp_dir.h"

namespace vorlen::files {
namespace {

namespace fs = std::filesystem;
using testing::must;
using testing::must_fail;

struct Locations : ::testing::Test {
  testing::TempDir temp;
  Dir dir = temp.dir("copies");
  Path folder = temp / "copies";

  // What pinning says when `fault` happens at each rename.
  LocationError refusal_with(const Interceptor::Observer& fault) const {
    // In force until the function returns. Calls other than renames get an empty success, so the
    // probe gets as far as its rename.
    const Interceptor at_rename([&](const DiskCall& call) {
      return call.op == DiskOp::rename ? fault(call) : IoResult<void>();
    });
    return must_fail(pin_location(folder, {}));
  }
};

TEST_F(Locations, AreRecognisedAgainButNotMistakenForASuccessor) {
  must(write_pinned(temp / "setting", must(pin_location(folder, {})).pinned));
  EXPECT_THAT(must(dir.list()), ::testing::IsEmpty());
  const PinnedLocation pinned = must(must(read_pinned(temp / "setting")));
  EXPECT_EQ(must(verify_location(pinned)).path, folder);

  // Moved and not deleted, so its inode stays in use: a deleted folder's number could be given to
  // the one made below.
  fs::rename(folder, temp / "moved");
  EXPECT_EQ(must_fail(verify_location(pinned)), LocationError::unavailable);
  temp.dir("copies");
  EXPECT_EQ(must_fail(verify_location(pinned)), LocationError::changed);

  EXPECT_FALSE(must(read_pinned(temp / "none")));
  EXPECT_FALSE(must(read_pinned(temp.write("plain", "/a/path"))));
  EXPECT_EQ(must_fail(read_pinned(temp.write("cut", R"({"version":1)"))), LocationError::damaged);
}

TEST_F(Locations, StayClearOfSourcesAndTheProtectedLibrary) {
  fs::create_symlink(temp.path(), temp / "alias");
  // The folder itself, a place inside it, and its parent reached through a link. The harmless
  // `card` comes first, so the loop has to go on past it.
  for (const Path& source : {folder, folder / "not yet there", temp / "alias"}) {
    EXPECT_EQ(must_fail(pin_location(folder, {temp / "card", source})),
              LocationError::overlaps_source);
  }
  EXPECT_EQ(must_fail(pin_location(folder, {}, {{temp / "alias/copies"}})),
            LocationError::protected_);

  // Here the home folder is itself a source, so the refusal has to come before `Pictures` is made.
  must_fail(create_default_location(folder, {folder}));
  EXPECT_FALSE(temp.exists("copies/Pictures"));
  EXPECT_EQ(must(create_default_location(folder, {temp / "card"})).verified.path,
            folder / "Pictures/Vorlen");
}

TEST_F(Locations, MustBeAbleToPublishWithoutReplacing) {
  EXPECT_EQ(refusal_with([](const DiskCall&) { return fail(IoError::from_errno(EINVAL)); }),
            LocationError::cannot_publish_safely);
  EXPECT_THAT(must(dir.list()), ::testing::IsEmpty());

  // Puts a stranger's file at the path of the rename before failing it. The probe must report that
  // it could not clean up, and leave that file alone.
  const LocationError intruded = refusal_with([&](const DiskCall& call) -> IoResult<void> {
    fs::rename(temp.write("theirs", "a wedding"), call.path());
    return fail(IoError::from_errno(EINVAL));
  });
  EXPECT_EQ(intruded, LocationError::probe_cleanup);
  ASSERT_EQ(temp.files().size(), 1);
  EXPECT_EQ(temp.read(temp.files().front()), "a wedding");
}

TEST_F(Locations, AProtectedLibraryThatDoesNotAnswerClearsNothing) {
  temp.dir("nas/photos");
  fs::create_symlink(temp / "nas", temp / "link");
  const ProtectedLibrary seen{temp / "link", temp / "reach.json"};
  // Passes while the library answers; this look supplies the last known place that lets
  // `nas/photos` be refused below.
  must(guard_handle(dir, folder, seen));

  const testing::HangingDrive nas(temp / "link");
  const auto guard = [&](const Path& path, const ProtectedLibrary& library) {
    return guard_handle_bounded(temp.dir(path), temp / path, library, std::chrono::milliseconds(1));
  };
  EXPECT_EQ(must_fail(guard("copies", seen)), GuardError::unverified);
  EXPECT_EQ(must_fail(guard("nas/photos", seen)), GuardError::refused) << "where it was last seen";
  // Without the file that remembers its reach, the silent library still clears nothing.
  EXPECT_EQ(must_fail(guard("copies", {temp / "link"})), GuardError::unverified);
}

}  // namespace
}  // namespace vorlen::files
