/*
 * Compares the text that `ShootAnswers` gives with text written directly from the same shoots. One
 * test changes a field at a time and changes it back; the other reads a page twice and sets it
 * against the page written whole. Each test makes its own holders, so nothing held passes between
 * them.
 */
#include "native/browse/shoot_answers.h"

#include <gmock/gmock.h>

#include <functional>

namespace vorlen::browse {
namespace {

std::string text_of(const ShootDto& shoot) {
  return json::to_text(json::to_value(shoot));
}

// Asks for a page of this one shoot, as in a library of one; what earlier calls left in `answers`
// takes part.
std::string written_text(ShootAnswers& answers, const ShootDto& shoot) {
  return answers.written({shoot}, 1).front().written.text();
}

// Whatever a shoot's answer says, from its sums to where its photos are, the list's next read
// shows it, though the shoot's earlier answer was held as text.
TEST(ShootAnswers, EachChangeOfAnAnswerIsWrittenAgain) {
  // `cull` starts at zero passes, so "passes" changes only the number within `Culling`, while
  // "skipped" and "not started" change the alternative.
  const ShootDto shown{.id = "shoot",
                       .name = "Wedding",
                       .photo_count = 4,
                       .pick_count = 1,
                       .cover_image_id = 3,
                       .cull = Culling{0},
                       .last_activity = 1000,
                       .shoot_date = 100000};
  const std::vector<std::pair<const char*, std::function<void(ShootDto&)>>> changes = {
      {"name", [](ShootDto& shoot) { shoot.name = "Hochzeit"; }},
      {"photos", [](ShootDto& shoot) { shoot.photo_count = 5; }},
      {"picks", [](ShootDto& shoot) { shoot.pick_count = 2; }},
      {"previews", [](ShootDto& shoot) { shoot.has_cached_previews = true; }},
      {"cover", [](ShootDto& shoot) { shoot.cover_image_id = std::nullopt; }},
      {"rotation", [](ShootDto& shoot) { shoot.cover_rotation = 90; }},
      {"pair", [](ShootDto& shoot) { shoot.cover_pair_id = 4; }},
      {"passes", [](ShootDto& shoot) { shoot.cull = Culling{1}; }},
      {"skipped", [](ShootDto& shoot) { shoot.cull = Skipped{}; }},
      {"not started", [](ShootDto& shoot) { shoot.cull = NotStarted{}; }},
      {"offline", [](ShootDto& shoot) { shoot.availability = ShootAvailabilityDto::offline; }},
      {"phone", [](ShootDto& shoot) { shoot.availability = ShootAvailabilityDto::cloud; }},
      {"drive", [](ShootDto& shoot) { shoot.drive_name = files::DisplayLabel::of("CARD"); }},
      {"activity", [](ShootDto& shoot) { shoot.last_activity = 2000; }},
      {"date", [](ShootDto& shoot) { shoot.shoot_date = std::nullopt; }},
      {"description", [](ShootDto& shoot) { shoot.description = "At the lake"; }},
      {"genre", [](ShootDto& shoot) { shoot.genre = "wedding"; }},
      {"color", [](ShootDto& shoot) { shoot.color = "red"; }},
  };
  for (const auto& [what, change] : changes) {
    // A new holder for each change, so that the second call meets the entry of `shown` and no
    // other.
    ShootAnswers answers;
    EXPECT_EQ(written_text(answers, shown), text_of(shown)) << what;
    ShootDto changed = shown;
    change(changed);
    EXPECT_EQ(written_text(answers, changed), text_of(changed)) << what;
    // Going back counts as a change too, as the one entry of this id now holds `changed`.
    EXPECT_EQ(written_text(answers, shown), text_of(shown)) << what;
  }
}

TEST(ShootAnswers, APageCrossesAsTheSameTextAsItsAnswersWrittenWhole) {
  ShootAnswers answers;
  std::vector<ShootDto> shoots;
  // The quote, the line break and the accented letter bring escaping and encoding into the
  // comparison.
  for (const char* id : {"a", "b\"\n", "c"}) shoots.push_back({.id = id, .name = "Name é"});
  answers.written(shoots, 3);
  // Only the second shoot now differs from its entry, so the next read mixes one new text with two
  // held ones.
  shoots[1].pick_count = 7;
  const json::Value page = json::Object{{"shoots", json::to_value(answers.written(shoots, 3))}};
  EXPECT_EQ(json::to_text(page), json::to_text(json::Object{{"shoots", json::to_value(shoots)}}));
}

}  // namespace
}  // namespace vorlen::browse
