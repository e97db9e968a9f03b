/*
 * Follows privacy records through a beta's first run, the move to a release, migration and
 * revocation, using real files in a temporary folder for the last two.
 */
#include "native/telemetry/privacy/choices.h"

#include <gtest/gtest.h>

#include "testing/must.h"
#include "testing/temp_dir.h"

namespace vorlen::privacy {
namespace {

using testing::must;

TEST(PrivacyChoices, TheFirstReleaseTurnsOffWhatWasOnlyADefault) {
  const Choice by_default{true, SetBy::default_};
  const FirstRun answer{{by_default, {true, SetBy::user}, by_default, {false, SetBy::user}}};
  // Refused because analytics is on and marked as a default, which in a release is off.
  EXPECT_FALSE(updated(std::nullopt, BuildChannel::release, answer));
  PrivacyRecord record = must(updated(std::nullopt, BuildChannel::beta, answer));
  // The first answer cleared first_run_pending, so a second one is refused.
  EXPECT_FALSE(updated(record, BuildChannel::beta, answer));

  EXPECT_TRUE(transition(record, BuildChannel::release));
  // Keys come in the order of the enum; error_reports is missing because the user set it.
  EXPECT_EQ(record.release_reset_keys, (std::vector{PrivacyKey::analytics, PrivacyKey::timings}));
  EXPECT_FALSE(record.choices.analytics.value);
  EXPECT_TRUE(record.choices.error_reports.value);
  EXPECT_TRUE(record.release_prompt_pending);
}

TEST(PrivacyChoices, AnOldFileIsAskedAgainAndADamagedOneGrantsNothing) {
  const testing::TempDir folder;
  const Path file =
      folder.write("consent", R"({"analytics":true,"error_reports":false,"timings":false})");
  const PrivacyRecord record = must(load(file));
  EXPECT_TRUE(record.first_run_pending);
  EXPECT_EQ(record.choices.analytics, (Choice{true, SetBy::user}));

  EXPECT_TRUE(revoke_after_failed_save(file, record));
  EXPECT_FALSE(must(load(file)).choices.analytics.value);
  EXPECT_FALSE(load(folder.write("consent", R"({"analytics":true})")));
  folder.dir("in-the-way");
  // A directory can be neither overwritten nor removed as a file, so revoking has to report
  // failure.
  EXPECT_FALSE(revoke_after_failed_save(folder / "in-the-way", record));
}

}  // namespace
}  // namespace vorlen::privacy
