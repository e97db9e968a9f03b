/*
 * Exercises the quarantine on real files in a temporary folder: which files it deletes, which it
 * leaves in place, and what becomes of one swapped in during the move. Each test starts with one
 * temporary file of the job "job", whose identity is on record.
 */
#include "files/quarantine.h"

#include <gmock/gmock.h>

#include "files/interceptor.h"
#include "files/names.h"
#include "testing/must.h"
#include "testing/temp_dir.h"

namespace vorlen::files {
namespace {

using testing::must;

struct QuarantineTest : ::testing::Test {
  testing::TempDir temp;
  Dir root = temp.dir();
  std::string path = join("day", temp_name("job"));
  // Writes the file while the fixture is built, so `temp` and `path` must be declared above it.
  FileId id = must(stat_path(temp.write(path, "ours"))).id;

  TempRemoval remove(std::string_view tag, FileId recorded) const {
    // The quarantine lives only for this statement, so each call opens a fresh one.
    return must(Quarantine::open(root, tag)).remove_temp(root, path, recorded);
  }
};

TEST_F(QuarantineTest, RemovesOnlyTheRecordedFileOfItsOwnJob) {
  EXPECT_EQ(remove("other", id), TempRemoval::left_in_place);
  // The name is right here and only the inode differs, which is enough to spare the file.
  EXPECT_EQ(remove("job", {id.device, id.inode + 1}), TempRemoval::left_in_place);
  EXPECT_EQ(remove("job", id), TempRemoval::removed);
  EXPECT_EQ(remove("job", id), TempRemoval::gone);
  EXPECT_EQ(must(root.list()).size(), 1) << "only the folder of the day stays";
}

TEST_F(QuarantineTest, TouchesNoLinkAndNoNameThatIsNotOneOfItsJobsTemporaryNames) {
  const Path target = temp.write("photo", "a wedding");
  const std::string link = join("day", temp_name("job"));
  std::filesystem::create_symlink(target, temp / link);
  const FileId link_id = must(root.stat(link)).id;
  const Quarantine quarantine = must(Quarantine::open(root, "job"));
  EXPECT_EQ(quarantine.remove_temp(root, link, link_id), TempRemoval::left_in_place);
  const std::string random = random_name();
  // Near misses of a temporary name: no dash after the tag, a random part one character short, and
  // a longer tag that begins with "job".
  for (const std::string& name :
       {".vorlen-partial-job" + random, ".vorlen-partial-job-" + random.substr(1),
        ".vorlen-partial-jobs-" + random}) {
    const std::string path = join("day", name);
    const FileId named = must(stat_path(temp.write(path, name))).id;
    EXPECT_EQ(quarantine.remove_temp(root, path, named), TempRemoval::left_in_place) << name;
  }
  // The fixture's file, the photo, the link and the three misnamed files.
  EXPECT_EQ(temp.files().size(), 6U);
  EXPECT_EQ(temp.read("photo"), "a wedding");
}

TEST_F(QuarantineTest, KeepsAFileThatWasSwappedInAtTheLastMoment) {
  const Path theirs = temp.write("theirs", "a wedding");
  {
    const Interceptor swap([&](const DiskCall& call) -> IoResult<void> {
      // Runs after the identity check in place but before the move, and replaces the recorded file
      // with the other one.
      if (call.op == DiskOp::rename) std::filesystem::rename(theirs, temp / path);
      return {};
    });
    EXPECT_EQ(remove("job", id), TempRemoval::stuck);
  }
  EXPECT_EQ(remove("job", id), TempRemoval::gone) << "and the sweep that follows spares it";
  // The recorded file was overwritten by the swap, so only the other one is left, in the first
  // quarantine's folder.
  ASSERT_EQ(temp.files().size(), 1);
  EXPECT_EQ(temp.read(temp.files().front()), "a wedding");
}

}  // namespace
}  // namespace vorlen::files
