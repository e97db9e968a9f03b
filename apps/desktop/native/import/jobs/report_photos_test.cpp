/*
 * Checks which library photo each report row leads to, by running report_photos against a catalog
 * filled by a real import. The fixture imports four files and puts them all under one registered
 * job; each test then hands over rows of chosen path and kind and compares the answers position by
 * position. The two tests differ in the job mode, which decides whether a row cut short may name a
 * library file at all.
 */
#include "native/import/jobs/report_photos.h"

#include <gmock/gmock.h>

#include "import/jobs/register.h"
#include "testing/import_rig.h"

namespace vorlen::import_ipc {
namespace {

using import::ImportProblem;
using import::ProblemKind;
using import::record::JobMode;
using ::testing::ElementsAre;
using ::testing::Eq;
using testing::must;

}  // namespace

// Stands outside the unnamed namespace because GoogleTest finds it by argument-dependent lookup in
// the namespace of ReportPhoto, which does not look into an unnamed one.
void PrintTo(const ReportPhoto& photo, std::ostream* out) {
  *out << "photo " << photo.id << " in " << photo.shoot_uid.value_or("no shoot");
}

namespace {

class ReportPhotos : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two files share the name a.jpg, so that name alone is ambiguous, while c.jpg and b.nef are
    // each unique.
    rig.add_jpeg("a.jpg", "2024:06:01 10:00:00");
    rig.add_jpeg("x/a.jpg", "2024:06:01 10:00:01");
    rig.add_jpeg("c.jpg", "2024:06:01 10:00:02");
    rig.photos.write("b.nef", "not a photo");  // Catalogued, and reported as cut short.
    const import::PreparedImport prepared = rig.prepared({});
    const auto registered = must(import::register_job(rig.db(), prepared, "job", "1.0"));
    job = registered.job.value();
    const import::ImportSummary summary = rig.run({});
    // The look-up filters on import_job_id, so every imported row is put under the registered job.
    rig.catalog.run("UPDATE images SET import_job_id = ?1", job);
    ASSERT_EQ(summary.counts.cut_short, 1U);
  }

  // Stored paths begin with a slash: "/c.jpg" finds a row here, "c.jpg" does not.
  std::int64_t id_of(std::string_view rel) {
    return rig.catalog.one<std::int64_t>("SELECT id FROM images WHERE rel_path = ?1", rel);
  }
  std::optional<ReportPhoto> in(std::string_view rel, std::optional<std::string> shoot = {}) {
    return ReportPhoto{id_of(rel), std::move(shoot)};
  }
  void add_shoot(std::string_view uid, std::string_view member) {
    rig.catalog.run("INSERT INTO shoots (uid, name) VALUES (?1, ?1)", uid);
    // The shoot just inserted has the largest id, so calls made in turn also set which shoot
    // counts as newest.
    rig.catalog.run("INSERT INTO shoot_images (shoot_id, image_id) SELECT max(id), ?1 FROM shoots",
                    id_of(member));
  }

  testing::ImportRig rig;
  import::record::JobId job = 0;
};

TEST_F(ReportPhotos, ARowNamesThePhotoOfItsFileWhereTheLibraryHoldsIt) {
  add_shoot("older", "/c.jpg");
  add_shoot("newer", "/c.jpg");
  const std::vector<ImportProblem> rows{
      {"/c.jpg", ProblemKind::no_preview},   {"/b.nef", ProblemKind::cut_short},
      {"b.nef", ProblemKind::cut_short},   // As read back after a restart.
      {"a.jpg", ProblemKind::no_preview},  // Two of the job's files have that name.
      {"/x/a.jpg", ProblemKind::no_preview}, {"/gone.jpg", ProblemKind::unreadable},
      {"/c.jpg", ProblemKind::unsupported},  // Of a file that is not catalogued for it.
  };
  EXPECT_THAT(must(report_photos(rig.db(), job, JobMode::in_place, rows)),
              ElementsAre(in("/c.jpg", "newer"), in("/b.nef"), in("/b.nef"), Eq(std::nullopt),
                          in("/x/a.jpg"), Eq(std::nullopt), Eq(std::nullopt)));
  EXPECT_THAT(must(report_photos(rig.db(), job + 1, JobMode::in_place, rows)),
              ::testing::Each(Eq(std::nullopt)))
      << "the files of another job";
}

// A copy's rows name the files of its card, whose names the library may give to other photos.
TEST_F(ReportPhotos, ACopyNamesOnlyThePhotosWithoutAPreviewByTheirNames) {
  const std::vector<ImportProblem> rows{{"DCIM/b.nef", ProblemKind::cut_short},
                                        {"b.nef", ProblemKind::cut_short},
                                        {"c.jpg", ProblemKind::no_preview}};
  // Both b.nef rows are refused for their kind before any look-up; c.jpg matches no stored path,
  // then is found as the one file of that name.
  EXPECT_THAT(must(report_photos(rig.db(), job, JobMode::copy, rows)),
              ElementsAre(Eq(std::nullopt), Eq(std::nullopt), in("/c.jpg")));
}

}  // namespace
}  // namespace vorlen::import_ipc
