/*
 * Drives a real catalog and a simulated phone against a fake cloud that loses, repeats and delays
 * traffic and can crash a step, then checks that both ends agree. For each of six seeds, 600
 * random rounds mix edits on the computer, edits on the phone, sync steps and phone catch-ups.
 * After a computer edit or a sync step, the cull decisions are compared with those seen before.
 * Then the faults stop, steps run until nothing is left to send or pull, and the catalog is
 * compared with the cloud's winners.
 */
#include <gmock/gmock.h>

#include <map>
#include <random>

#include "catalog/companion/companion_job.h"
#include "catalog/edits/cull.h"
#include "catalog/edits/rotation.h"
#include "catalog/edits/shoots.h"
#include "catalog/store/open.h"
#include "catalog/sync/decision_order.h"
#include "catalog/sync/device.h"
#include "catalog/sync/fields.h"
#include "catalog/sync/records.h"
#include "catalog/sync/values.h"
#include "testing/fake_cloud.h"
#include "testing/test_catalog.h"

namespace vorlen::catalog::companion_job {
namespace {

using testing::must;
using Kind = StepOutcome::Kind;

constexpr std::string_view library = "cloud-library";

// A computer whose catalog syncs one shoot with the fake cloud, and can be restarted.
struct Desktop {
  // Declaration order matters here: the members below are built from `temp`, and `worker` is
  // opened from `db`. Destruction runs the other way, so the worker closes before `db` and the
  // folder goes last.
  testing::TempDir temp;
  std::optional<CatalogConnection> db = testing::create_library(temp / "library");
  std::optional<CatalogConnection> worker = must(db->open_worker());
  files::LibraryRoots roots;
  preview::PreviewStore previews{temp / "previews"};
  Path installation = temp / "installation";
  std::vector<std::string> files;    // Every photo file, by uid.
  std::vector<std::string> records;  // Every logical photo, by its owner's uid.
  std::string shoot;

  // Nine JPEGs are added, and numbers 0, 3 and 6 also get a raw file paired with them, which makes
  // twelve files in one shoot.
  Desktop() {
    const testing::CatalogRows rows(*db, temp / "photos");
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 9; ++i) {
      const auto jpeg = rows.add_photo({"IMG_" + std::to_string(i) + ".jpg", 1000 + i});
      ids.push_back(jpeg.id);
      files.push_back(jpeg.uid);
      if (i % 3 != 0) continue;
      const auto raw = rows.add_photo({"IMG_" + std::to_string(i) + ".CR3", 1000 + i});
      rows.pair(raw.id, jpeg.id);
      ids.push_back(raw.id);
      files.push_back(raw.uid);
    }
    shoot = rows.add_shoot("Wedding", ids).uid;
    // Runs after the pairing, so that both files of a pair can resolve to one record; the search
    // then keeps that record once.
    for (const std::string& uid : files) {
      const std::string record = must(sync::canonical_record(*db, uid));
      if (std::find(records.begin(), records.end(), record) == records.end()) {
        records.push_back(record);
      }
    }
    must(companion::save_link(*db, {std::string(library), "ann", true}));
    must(companion::begin_shoot(*db, shoot, library, companion::SyncOption::previews, true));
    must(sync::bind_installation(*db, installation));
  }

  // Everything in memory is lost; what was committed stays.
  void restart() {
    // This share keeps the lease held while both connections are closed, and the catalog is
    // reopened under it.
    const CatalogLease::Share lease = db->lease();
    worker.reset();
    db.reset();
    db.emplace(must(open_catalog_leased(lease)));
    worker.emplace(must(db->open_worker()));
    must(sync::bind_installation(*db, installation));
  }

  // Steps run on the worker connection while the test's edits go through `db`, so each side sees
  // the other's work only once it is committed.
  CompanionResult<StepOutcome> step(CloudPort& cloud) {
    const Environment env{installation, roots, previews};
    return companion_job::step(*worker, env, library, shoot, cloud, [] { return true; });
  }
};

// What a photo shows, and the decision it comes from.
struct Shown {
  sync::FieldValue value;
  sync::Version version;
};

TEST(Convergence, TheComputerAndThePhoneAgreeWhateverTheNetworkDoesAndAfterCrashes) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    Desktop desktop;
    testing::FakeCloud cloud(seed);
    cloud.set_unfollowed({"elsewhere"});
    cloud.set_faults({.lost_request = 0.15,
                      .lost_answer = 0.15,
                      .repeated = 0.2,
                      .delayed = 0.1,
                      .clock_refused = 0.05,
                      .crash = 0.04});
    std::mt19937 random(seed);
    // The distribution includes both ends, hence `size() - 1`. The list must not be empty, since
    // that subtraction would wrap around.
    const auto pick = [&](const auto& list) {
      return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
    };
    const std::vector<std::string> culls = {"unflagged", "pick", "maybe", "reject"};
    const std::vector<std::string> turns = {"0", "90", "180", "270"};

    // A decision gives way only to a newer one.
    std::map<std::string, Shown> last;
    int refused_edits = 0;
    int crashes = 0;
    // `last` outlives restarts, so a decision that was seen before a crash must not give way to an
    // older one after it. The lambda returns void because the ASSERT macros use a plain `return`,
    // which leaves the lambda and not the test.
    const auto check_order = [&](sqlite::Connection& db) {
      for (const std::string& record : desktop.records) {
        const auto decision = must(sync::decision_order::current(db, record, "cull"));
        if (!decision) continue;
        const Shown now{must(sync::current_value(db, record, "cull")), decision->version()};
        if (const auto before = last.find(record); before != last.end()) {
          // The same decision may be stamped anew on the cloud's clock, but never changes its
          // value.
          if (now.version.id == before->second.version.id) {
            ASSERT_EQ(now.value, before->second.value) << record;
          } else {
            ASSERT_GT(now.version, before->second.version)
                << record << " " << now.version.id << " after " << before->second.version.id;
          }
        }
        last[record] = now;
      }
    };

    for (int round = 0; round < 600; ++round) {
      // One restart between steps, besides those that follow a crash in the middle of a step.
      if (round == 300) desktop.restart();
      // Out of 100 rolls, 0-24 edit on the computer, 25-49 edit on the phone, 50-96 run a sync
      // step and 97-99 let the phone catch up.
      const int roll = std::uniform_int_distribution<>(0, 99)(random);
      if (roll < 25) {
        CatalogConnection& db = *desktop.db;
        // This may be either half of a pair. The pair check at the end relies on the edit reaching
        // both files.
        const std::string file = pick(desktop.files);
        Edited<bool> edited = false;
        if (roll < 12) {
          edited = run_edit(db, TrialFeature::cull, [&](LibraryMode mode) {
            return set_cull_in(db, mode, file, *from_name<CullState>(pick(culls)));
          });
        } else if (roll < 22) {
          const ImageId id = must(db.one<ImageId>("SELECT id FROM images WHERE uid = ?1", file));
          edited = run_edit(db, TrialFeature::cull, [&](LibraryMode) -> Edited<bool> {
            TRY(rotate_in(db, {&id, 1}, Turn::clockwise));
            return true;
          });
        } else {
          // The round number makes every new name different, so an outdated name cannot pass for
          // the current one.
          edited = rename_shoot(db, desktop.shoot, "Wedding " + std::to_string(round));
        }
        if (!edited) ++refused_edits;  // Still catching up with the phone.
        check_order(db);
      } else if (roll < 50) {
        if (roll < 35) {
          cloud.phone_edit(pick(desktop.records), "cull", pick(culls));
        } else if (roll < 45) {
          cloud.phone_edit(pick(desktop.records), "rotation", pick(turns));
        } else if (roll < 48) {
          cloud.phone_edit(desktop.shoot, "name", "Ann and Bo " + std::to_string(round));
        } else {
          // This record is not in the desktop's catalog and was named as unfollowed above, so the
          // final comparison does not look at it.
          cloud.phone_edit("elsewhere", "cull", "pick");
        }
      } else if (roll < 97) {
        // Lost or refused traffic must come back as an ordinary outcome, since a returned error
        // fails the test. Only a simulated crash arrives as an exception, and the restart then
        // drops whatever was not committed.
        try {
          const auto outcome = desktop.step(cloud);
          ASSERT_TRUE(outcome) << outcome.error().message;
        } catch (const testing::FakeCloud::Crash&) {
          ++crashes;
          desktop.restart();
        }
        // After a crash this is the newly opened worker, so the check sees what reached the
        // database.
        check_order(*desktop.worker);
      } else {
        cloud.phone_catch_up();
      }
    }

    cloud.set_faults({});
    cloud.phone_catch_up();
    int steps = 0;
    for (;; ++steps) {
      // The limit turns an endless exchange into a failure instead of a hanging test.
      ASSERT_LT(steps, 500) << "the computer never settled";
      const StepOutcome outcome = must(desktop.step(cloud));
      check_order(*desktop.worker);
      const bool quiet =
          outcome.kind == Kind::settled || outcome.kind == Kind::waiting_for_originals;
      const bool drained =
          must(desktop.worker->one<int>(
              "SELECT COUNT(*) FROM sync_outgoing_operations WHERE acknowledged_seq IS NULL")) == 0;
      // A quiet step is not enough to stop. With 840 entries in the log and a cursor at 838, the
      // loop goes on even if every outgoing operation is acknowledged.
      if (quiet && drained &&
          must(pull_cursor(*desktop.worker, library)) ==
              static_cast<std::int64_t>(cloud.log().size())) {
        break;
      }
    }

    sqlite::Connection& db = *desktop.db;
    for (const std::string& record : desktop.records) {
      for (const std::string& field :
           {std::string("cull"), std::string("rotation"), sync::membership_field(desktop.shoot)}) {
        const auto won = cloud.winner(record, field);
        // A winner is required for all three fields of each record, including fields that no roll
        // happened to touch.
        ASSERT_TRUE(won) << record << " " << field;
        EXPECT_EQ(must(sync::current_value(db, record, field)), won->value)
            << record << " " << field;
      }
      // Both files of a pair show what the photo shows.
      const auto files = must(db.all<std::tuple<std::optional<int>, int>>(R"(
          SELECT cull, rotation FROM images
          WHERE uid = ?1 OR pair_image_id = (SELECT id FROM images WHERE uid = ?1))",
                                                                          record));
      // A pair gives two rows, the owner's and the one that points to it through `pair_image_id`.
      // A single photo gives one row and passes trivially.
      for (const auto& file : files) EXPECT_EQ(file, files.front()) << record;
    }
    EXPECT_EQ(must(sync::current_value(db, desktop.shoot, "name")),
              cloud.winner(desktop.shoot, "name")->value);
    EXPECT_EQ(must(db.one<int>("SELECT COUNT(*) FROM sync_held_batches")), 0);
    // The lower bounds on conflicts and crashes make sure that the run met the cases it is meant
    // to cover.
    EXPECT_GT(must(db.one<int>("SELECT COUNT(*) FROM sync_conflicts")), 0);
    // About a quarter of the 600 rounds, some 150, edit on the computer, so this bound fails when
    // practically all of them are refused.
    EXPECT_LT(refused_edits, 150);
    EXPECT_GT(crashes, 0);
  }
}

}  // namespace
}  // namespace vorlen::catalog::companion_job
