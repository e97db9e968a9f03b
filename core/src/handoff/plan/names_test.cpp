/*
 * Pins the naming rules by calling the free functions directly, from template expansion and
 * padding to the cleaning of names and the keys that compare them. Input that should pass goes
 * through `must`, and input that should be refused through `must_fail`, which hands back the error
 * to compare. The last test also checks that reservations are all or nothing against a capacity of
 * one.
 */
#include "handoff/plan/names.h"

#include <gmock/gmock.h>

#include "testing/must.h"

namespace vorlen::handoff {
namespace {

using testing::must;
using testing::must_fail;

const Photo photo{.shoot = "Ann & Bo", .date = "2024-05-17", .sequence = 42};

TEST(OutputNames, TemplatesFillTheirTokens) {
  struct Case {
    std::string_view pattern;
    std::string_view expected;
  };
  for (const auto& [pattern, expected] : {
           Case{"{YYYY-MM-DD}_{original}", "2024-05-17_DSC_0001"},
           Case{"{seq}", "0042"},
           Case{"{shoot} – {original}", "Ann & Bo – DSC_0001"},
           Case{"", ""},
       }) {
    EXPECT_EQ(must(render_template(pattern, "DSC_0001", photo)), expected) << pattern;
  }
  // Tokens match by exact case, and a stray or nested brace is an error, not literal text.
  for (const std::string_view pattern : {"{Seq}", "{date}", "{}", "{original", "a}b", "{a{seq}"}) {
    EXPECT_EQ(must_fail(render_template(pattern, "DSC_0001", photo)), NameError::bad_template)
        << pattern;
  }
  // An empty pattern rendered without error above; the refusal comes when a base name is asked
  // for.
  EXPECT_EQ(must_fail(base_name(Naming(NameTemplate()), "DSC_0001", photo)), NameError::empty);
}

TEST(OutputNames, SequencesArePaddedWithinTheirLimits) {
  EXPECT_EQ(must(base_name(Sequence{4}, "x", {.sequence = 7})), "0007");
  // The digits are a minimum width, so 12345 is not cut to two.
  EXPECT_EQ(must(base_name(Sequence{2}, "x", {.sequence = 12345})), "12345");
  // 0 and 13 lie just outside the accepted range, whose ends 1 and 12 are checked next.
  for (const std::uint8_t digits : {0, 13}) {
    EXPECT_EQ(must_fail(validate(Sequence{digits})), NameError::bad_template);
  }
  for (const std::uint8_t digits : {1, 12}) must(validate(Sequence{digits}));
  EXPECT_EQ(must_fail(validate(Naming(NameTemplate("{when}")))), NameError::bad_template);

  EXPECT_EQ(json::write(Naming(OriginalName())), R"("Original")");
  EXPECT_EQ(json::write(Naming(Sequence{3})), R"({"Sequence":{"digits":3}})");
  EXPECT_EQ(must(json::read<Naming>(R"({"Original":null})")), Naming(OriginalName()));
  // A missing field is refused, and so is 256, one more than a `std::uint8_t` holds.
  for (const char* bad : {R"({"Sequence":{}})", R"({"Sequence":{"digits":256}})"}) {
    EXPECT_FALSE(json::read<Naming>(bad)) << bad;
  }
}

TEST(OutputNames, NamesAreMadeSafeForEveryFileSystem) {
  // Exactly `max_base_bytes`, the default limit, so one more letter is too long.
  const std::string longest(184, 'a');
  std::string wide;  // 186 bytes in 62 characters.
  for (int i = 0; i < 62; ++i) wide += "\u20ac";
  struct Case {
    std::string text;
    std::string expected;
  };
  for (const auto& [text, expected] : {
           Case{"  a:b?.jpg", "a_b_.jpg"},
           Case{"tab\there", "tab_here"},
           Case{"end. . ..", "end"},
           Case{"COM0", "COM0"},
           Case{"CONSOLE", "CONSOLE"},
           Case{"NUL-1", "NUL-1"},
           Case{longest, longest},
       }) {
    EXPECT_EQ(must(sanitize_component(text)), expected) << text;
  }
  struct Refusal {
    std::string text;
    NameError error;
  };
  // Case, a trailing space and whatever follows the first dot do not save a device name.
  for (const auto& [text, error] : {
           Refusal{" . . ", NameError::empty},
           Refusal{"", NameError::empty},
           Refusal{"prn", NameError::reserved},
           Refusal{"con.txt", NameError::reserved},
           Refusal{"Aux .jpg", NameError::reserved},
           Refusal{"lpt9.tar.gz", NameError::reserved},
           Refusal{longest + "a", NameError::too_long},
           Refusal{wide, NameError::too_long},
       }) {
    EXPECT_EQ(must_fail(sanitize_component(text)), error) << text;
  }
}

TEST(OutputNames, KeysFollowTheDestinationsRules) {
  const std::string upper = "CAF\u00c9.jpg";   // A precomposed capital e-acute.
  const std::string lower = "cafe\u0301.jpg";  // A plain e and a combining acute accent.
  EXPECT_EQ(dest_key({}, upper, {true, true}), dest_key({}, lower, {true, true}));
  EXPECT_NE(dest_key({}, upper, {false, false}), dest_key({}, lower, {false, false}));
  EXPECT_NE(dest_key(1, "a.xmp", {true, true}), dest_key(2, "a.xmp", {true, true}));

  NameReservations one(1);
  // Equal keys count once, so both fit a capacity of one, and reserving the same key again takes
  // no more room.
  EXPECT_TRUE(one.reserve_all({"a", "a"}));
  EXPECT_TRUE(one.is_taken("a"));
  EXPECT_TRUE(one.reserve_all({"a"}));
  EXPECT_FALSE(one.reserve_all({"b"}));
  NameReservations empty(1);
  EXPECT_FALSE(empty.reserve_all({"a", "b"}));
  EXPECT_FALSE(empty.is_taken("a"));
}

}  // namespace
}  // namespace vorlen::handoff
