/*
 * Runs photos through `Planner::create` and `plan_photo` and compares the results mostly as text:
 * the output names or, when there are none, the stored JSON of the disposition. Small builders
 * make a valid member and a picked photo, and a case changes just what it is about. The last two
 * tests leave the planner aside and check the stored form of a recipe and the messages of its
 * validation.
 */
#include "handoff/plan/planner.h"

#include <gmock/gmock.h>

#include "base/text.h"
#include "testing/must.h"

namespace vorlen::handoff {
namespace {

using testing::must;
using testing::must_fail;

// Available from the start, since a chosen member that is not would block the photo before its
// names are looked at.
Member file(std::int64_t id, std::string extension, FileKind kind, std::string stem = "IMG_1") {
  return {.stem = std::move(stem),
          .extension = std::move(extension),
          .id = id,
          .available = true,
          .kind = kind};
}

const Member cr3 = file(1, "CR3", FileKind::proprietary_raw);
const Member jpg = file(2, "JPG", FileKind::jpeg);

// Takes the member by value, so the shared constants stay as they are.
template <class Change>
Member with(Member member, Change change) {
  change(member);
  return member;
}

// The pick verdict passes each status filter. The slash in the shoot shows that a rendered
// template is cleaned: one case expects `Ann_Bo`.
Photo pick(std::vector<Member> members) {
  return {.members = std::move(members),
          .shoot = "Ann/Bo",
          .date = "2024-05-17",
          .id = 1,
          .sequence = 7,
          .verdict = Verdict::pick};
}

// The names of the outputs, or else the disposition as it is stored.
std::string outcome(const PlanConfig& config, const Photo& photo, NameReservations& taken) {
  const PhotoPlan plan = must(Planner::create(config).ok()).plan_photo(photo, taken);
  std::vector<std::string> names;
  for (const PlannedOutput& output : plan.outputs) names.push_back(output.name);
  const std::string stored = json::write(plan.disposition);
  // Reading the text back shows that the stored form loses nothing of the disposition.
  EXPECT_EQ(must(json::read<Disposition>(stored)), plan.disposition);
  return names.empty() ? stored : text::join(names, " ");
}

TEST(HandoffPlanner, DecidesWhatEachPhotoGets) {
  const Member has_xmp = with(cr3, [](Member& m) { m.has_sidecar = true; });
  const Member absent_jpg = with(jpg, [](Member& m) { m.available = false; });
  const Recipe web{.slug = "web", .name = "Web", .version = 3};
  const PackageOptions plain;
  // As long as a base may be. With `.JPG` the name has 188 bytes, still within `max_name_bytes`.
  const std::string long_stem(184, 'a');
  struct Case {
    PlanConfig config;
    std::vector<Member> members;
    std::string expected;
  };
  // The colon is treated in two ways: `J:G` as the extension of a copy is refused, while the
  // sidecar `a:b.xmp` is accepted because it stands beside a RAW of that stem.
  const Case cases[] = {
      {{plain}, {cr3, jpg}, "IMG_1.CR3 IMG_1.JPG IMG_1.xmp"},
      {{plain, StatusFilter::all, Variant::jpeg}, {cr3, jpg}, "IMG_1.JPG"},
      {{plain, StatusFilter::all, Variant::raw}, {jpg}, R"({"Blocked":{"MissingMember":"Raw"}})"},
      {{plain, StatusFilter::all, Variant::smart}, {cr3}, R"({"Skipped":"NotRetained"})"},
      {{PackageOptions{.generic_sidecar = true}}, {jpg}, "IMG_1.JPG IMG_1.xmp"},
      {{PackageOptions{.naming = "{YYYY-MM-DD} {shoot} {seq}"}},
       {jpg},
       "2024-05-17 Ann_Bo 0007.JPG"},
      {{PackageOptions{.embed_xmp = true}},
       {file(2, "HEIC", FileKind::heic)},
       R"({"Blocked":{"UnsupportedEmbeddedXmp":"Heic"}})"},
      {{plain}, {has_xmp}, R"({"Blocked":"SidecarChoiceRequired"})"},
      {{plain},
       {cr3, file(2, "JPG", FileKind::jpeg, "other")},
       R"({"Blocked":"SharedStemRequired"})"},
      {{plain}, {file(2, "JPG", FileKind::jpeg, long_stem)}, long_stem + ".JPG"},
      {{plain}, {file(2, "J:G", FileKind::other)}, R"({"Blocked":"InvalidName"})"},
      {{plain}, {file(2, "JPG", FileKind::jpeg, "con")}, R"({"Blocked":"InvalidName"})"},
      {{LightroomXmp{}}, {file(1, "CR3", FileKind::proprietary_raw, "a:b")}, "a:b.xmp"},
      {{LightroomXmp{}}, {has_xmp}, R"({"Skipped":"ExistingSidecar"})"},
      {{LightroomXmp{}}, {file(1, "DNG", FileKind::dng)}, R"({"Skipped":"NoProprietaryRaw"})"},
      {{web}, {cr3}, "IMG_1-web-v3.jpg"},
      {{web}, {cr3, absent_jpg}, R"({"Blocked":{"Unavailable":"Image"}})"},
  };
  for (const Case& each : cases) {
    // Fresh for each case; otherwise the second photo called `IMG_1` would come out as `IMG_1-2`.
    NameReservations taken(100);
    EXPECT_EQ(outcome(each.config, pick(each.members), taken), each.expected);
  }
}

TEST(HandoffPlanner, APhotoIsRenamedAsAWholeAndOnlyWhenTheDestinationConfusesTheNames) {
  for (const bool case_insensitive : {true, false}) {
    NameReservations taken(100, {case_insensitive, false});
    // Takes the name of the JPEG alone, in lower case. Where case does not count, the RAW and the
    // sidecar must move to `IMG_1-2` along with it.
    ASSERT_TRUE(taken.reserve_all({dest_key({}, "img_1.jpg", taken.rules())}));
    EXPECT_EQ(
        outcome({PackageOptions{}}, pick({cr3, jpg}), taken),
        case_insensitive ? "IMG_1-2.CR3 IMG_1-2.JPG IMG_1-2.xmp" : "IMG_1.CR3 IMG_1.JPG IMG_1.xmp");
  }
  // Three outputs do not fit into two places, and the failed attempt must leave both free: the
  // lone RAW and its sidecar then fill them under their plain names.
  NameReservations room_for_two(2);
  EXPECT_EQ(outcome({PackageOptions{}}, pick({cr3, jpg}), room_for_two),
            R"({"Blocked":"ReservationCapacity"})");
  EXPECT_EQ(outcome({PackageOptions{}}, pick({cr3}), room_for_two), "IMG_1.CR3 IMG_1.xmp");
}

TEST(HandoffPlanner, TheFilterYieldsToAnExplicitChoiceAndToAConvertedPairsImage) {
  const Planner planner = must(Planner::create({PackageOptions{}}).ok());
  NameReservations taken(100);
  Summary summary;
  Photo photo = pick({cr3, with(jpg, [](Member& m) { m.verdict = Verdict::pick; })});
  // The photo is rejected while its JPEG is a pick. The same photo is planned three times: first
  // it is filtered out, then let through as an explicit choice, and at last judged by its image,
  // which passes the filter but disagrees with the photo's verdict.
  photo.verdict = Verdict::reject;
  summary.absorb(planner.plan_photo(photo, taken));
  photo.explicit_ = true;
  summary.absorb(planner.plan_photo(photo, taken));
  photo.converted = true;
  summary.absorb(planner.plan_photo(photo, taken));
  // Both planned rounds copy a RAW and a JPEG, hence 4 copies; their sidecars are counted
  // elsewhere. The last round finds its names taken by the one before, hence one rename.
  EXPECT_THAT((std::array{summary.filtered_out, summary.planned, summary.explicit_outside_filter,
                          summary.verdict_mismatches, summary.collision_renames, summary.copies}),
              ::testing::ElementsAre(1, 2, 1, 1, 1, 4));
}

TEST(HandoffRecipe, ItsStoredTextIsFixed) {
  const Recipe square = Recipe::builtin_social().front();
  // Compared character for character, so a renamed or reordered field fails here.
  EXPECT_EQ(square.encode(),
            R"({"slug":"instagram-square","name":"Instagram Square","version":1,"format":"Jpeg",)"
            R"("sizing":{"Fixed":{"width":1080,"height":1080}},"crop":"SavedCrop","quality":85,)"
            R"("color_profile":"Srgb","naming":"Original","metadata":"RemoveLocation"})");
  EXPECT_EQ(must(Recipe::decode(square.encode())), square);
  // Even one character after a complete recipe is refused.
  EXPECT_EQ(must_fail(Recipe::decode(square.encode() + "x")).message(), "not a canonical recipe");
}

TEST(HandoffRecipe, SaysWhatIsWrongWithIt) {
  // Each recipe has one thing wrong. The crop fails for want of a stated sizing; the built-in
  // square above pairs the same crop with fixed dimensions.
  const std::pair<Recipe, std::string> cases[] = {
      {{.slug = "Web", .name = "Web"}, "slug must be"},
      {{.slug = "web", .name = "a\tb"}, "name must be"},
      {{.slug = "web", .name = "Web", .quality = 49}, "quality must be"},
      {{.slug = "web", .name = "Web", .sizing = LongEdge{16385}}, "dimensions must be"},
      {{.slug = "web", .name = "Web", .crop = CropMode::saved_crop}, "a crop needs"},
      {{.slug = "web", .name = "Web", .naming = "{Seq}"}, "naming: unknown"},
      {{.slug = "web", .name = "Web", .naming = "a}"}, "naming: unknown"},
      {{.slug = "web", .name = "Web", .naming = Sequence{13}}, "naming: unknown"},
  };
  for (const auto& [recipe, beginning] : cases) {
    // Only the beginning is compared, so the rest of a message may change.
    EXPECT_THAT(must_fail(recipe.validate()).message(), ::testing::StartsWith(beginning));
  }
}

}  // namespace
}  // namespace vorlen::handoff
