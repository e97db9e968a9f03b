/*
 * Tests the JSON layer mainly by round trips: a text is read as some type and written again, and
 * the result is compared with the expected text. An error message takes the place of the output
 * when reading fails, so one table holds both successes and refusals. The types declared first
 * combine the options of records and the taggings of unions, and the tests below share them. The
 * last test derives TypeScript from those same declarations.
 */
#include <gmock/gmock.h>

#include <cmath>

#include "base/json/union.h"
#include "testing/must.h"

namespace vorlen::json {
namespace {

using ::testing::HasSubstr;
using testing::must;

// `auto` is a keyword, hence the underscore; the JSON name drops it.
NAMED_ENUM(Choice, suggestion, manual, auto_);
// Here the quoted text is the JSON name, and the enumerator's own name is refused: "few" is an
// unknown variant.
NAMED_ENUM_AS(Bucket, (few, "1-9"), (many, "10.up"));

// No field is marked `defaulted`, so the initialisers do not excuse a missing key. `note` may be
// absent from an object because it is optional.
struct Counts {
  std::uint32_t seen = 0;
  Choice choice = Choice::manual;
  std::optional<std::string> note;
};
JSON_RECORD_WITH(Counts, strict, seen, choice, note);

// Contains itself through `children`, so its codec and its TypeScript type have to cope with
// recursion.
struct Loose {
  Decimal image_id;
  std::uint8_t retry_limit = 3;
  std::optional<Bucket> bucket;
  std::map<std::string, double> scores;
  std::vector<Loose> children;
};
// Keys become camel case, as in `imageId`, but one given by `key` is used as it stands. An empty
// `bucket` disappears from the output, while empty `scores` and `children` are written.
JSON_RECORD_WITH(Loose, camel_case, image_id, (retry_limit, defaulted),
                 (bucket, omit_none | key("size")), (scores, defaulted), (children, defaulted));

// Not a record but an alternative without content: it is written as its tag alone, or as null
// where the union is untagged.
struct Nothing {};
using Tagged = std::variant<Nothing, Counts>;
JSON_UNION(Tagged, tagged("kind"), nothing, counts);
using Adjacent = std::variant<Nothing, bool, Choice>;
// The names follow the order of the variant's alternatives, so `enabled` stands for the bool.
JSON_UNION(Adjacent, adjacent("kind", "value"), nothing, enabled, choice);
using External = std::variant<Nothing, Bucket>;
JSON_UNION(External, external, nothing, bucket);
using Untagged = std::variant<Choice, std::string, Nothing>;
// "manual" fits both `Choice` and the string, and counts as `choice`; "other" fits only the
// string.
JSON_UNION(Untagged, untagged, choice, text, nothing);

// What reading and writing again gives, or the reader's error.
template <class T>
std::string again(std::string_view text) {
  const Result<T, Error> value = read<T>(text);
  return value ? write(*value) : value.error().message;
}

template <class T>
void expect_outcomes(std::initializer_list<std::pair<std::string_view, std::string_view>> cases) {
  for (const auto& [input, outcome] : cases) {
    // An empty outcome means that the input must come back unchanged. The input is streamed so
    // that a failure shows which row it belongs to.
    EXPECT_EQ(again<T>(input), outcome.empty() ? input : outcome) << input;
  }
}

// As a plain `Value`, an object keeps its order and even its repeated keys. The numbers include
// both ends of the 64-bit ranges, and 5.0 must not turn into 5.
TEST(Json, TextSurvivesExactly) {
  expect_outcomes<Value>({
      {R"({"b":1,"a":[true,null],"b":"é\"\\\n\u0001"})", ""},
      {"[18446744073709551615,-9223372036854775808,0.1,5.0,1e+300]", ""},
  });
  // JSON has no NaN, so it becomes null; a byte that is not UTF-8 becomes the replacement
  // character.
  EXPECT_EQ(to_text(Array{std::nan(""), "a\xFF"}), "[null,\"a\uFFFD\"]");
  // Made at once, it is the same text, whatever it has to escape.
  const Value mixed = must(parse(R"({"k\u0001":[-1,1.5e300,"\u0002\"\\",{"":null}],"e":true})"));
  const std::string at_once = to_text_at_once(mixed);
  EXPECT_EQ(at_once, to_text(mixed));
  EXPECT_EQ(to_text_at_once(Array{"\xFF\xFF"}), to_text(Array{"\xFF\xFF"}));
  // Keys are sorted at every depth, and of a repeated key the last value stays: `b` is 3, not 1.
  EXPECT_EQ(to_text(sorted(must(parse(R"({"b":1,"a":{"z":1,"y":2},"b":3})")))),
            R"({"a":{"y":2,"z":1},"b":3})");
  EXPECT_EQ(to_text(must(parse(R"({"a":[1],"b":{}})")), Layout::pretty),
            "{\n  \"a\": [\n    1\n  ],\n  \"b\": {}\n}");
  // A value written already goes in as it stands, compact, and made at once it is the same text.
  const Value written = Array{Written(mixed), Written(Array{})};
  EXPECT_EQ(to_text(written), "[" + to_text(mixed) + ",[]]");
  EXPECT_EQ(to_text_at_once(written), to_text(written));
  // The inner array keeps its compact form even though the layout around it is pretty.
  EXPECT_EQ(to_text(Object{{"a", Written(Array{1})}}, Layout::pretty), "{\n  \"a\": [1]\n}");
  // Both give the text `1`, yet a value written already does not equal the one it was made from.
  EXPECT_NE(Value(Written(Value(1))), Value(1));
  // Refused are empty text, an unclosed object, a second value after the first, a string that is
  // not UTF-8, and 500 nested arrays, which exceed the parser's depth limit of 128.
  for (const std::string& bad :
       {std::string(), std::string("{"), std::string("1 2"), std::string("\"\xFF\""),
        std::string(500, '[') + std::string(500, ']')}) {
    EXPECT_FALSE(parse(bad)) << bad;
  }
}

TEST(Json, StrictRecordsSayWhatIsWrong) {
  // Several rows fix which error wins. In `{"seen":1,"seen":"x"}` the repeated key is reported
  // before the type of "x" is looked at, and `{"zzz":1}` names the unknown key rather than the
  // missing `seen`. `[1,"manual"]` fails although `note` is optional, because only objects may
  // leave an optional out.
  expect_outcomes<Counts>({
      {R"({"choice":"auto","seen":4294967295})",
       R"({"seen":4294967295,"choice":"auto","note":null})"},
      {R"([1,{"manual":null},"n"])", R"({"seen":1,"choice":"manual","note":"n"})"},
      {R"({"zzz":1})", "unknown field `zzz`, expected one of `seen`, `choice`, `note`"},
      {R"({"seen":1,"seen":"x"})", "duplicate field `seen`"},
      {"{}", "missing field `seen`"},
      {R"({"seen":null})", "invalid type: null, expected u32"},
      {R"({"seen":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"seen":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"seen":5.0})", "invalid type: floating point `5.0`, expected u32"},
      {R"({"seen":"5\""})", R"(invalid type: string "5\"", expected u32)"},
      {R"({"choice":"Manual"})",
       "unknown variant `Manual`, expected one of `suggestion`, `manual`, `auto`"},
      {R"({"choice":0})", "invalid type: integer `0`, expected string or map"},
      {R"({"choice":{}})", "invalid value: map, expected map with a single key"},
      {R"({"choice":{"manual":[]}})", "invalid type: sequence, expected unit"},
      {R"([1,"manual"])", "invalid length 2, expected struct Counts with 3 elements"},
      {R"([1,"manual",null,4])", "invalid length 4, expected 3 elements in sequence"},
      {"true", "invalid type: boolean `true`, expected struct Counts"},
  });
}

TEST(Json, OptionsShapeARecord) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; as a string it survives. `later` is
  // ignored since `Loose` is not strict, and a `retryLimit` of 0 is kept rather than replaced by
  // the default 3.
  expect_outcomes<Loose>({
      {R"({"imageId":"9007199254740993","later":1})",
       R"({"imageId":"9007199254740993","retryLimit":3,"scores":{},"children":[]})"},
      {R"({"imageId":"1","retryLimit":0,"size":"1-9","scores":{"a":0.5},"children":[]})", ""},
      {R"({"imageId":"+12"})", R"({"imageId":"12","retryLimit":3,"scores":{},"children":[]})"},
      {R"({"imageId":""})", "cannot parse integer from empty string"},
      {R"({"imageId":"1x"})", "invalid digit found in string"},
      {R"({"imageId":"-"})", "invalid digit found in string"},
      {R"({"imageId":"+-1"})", "invalid digit found in string"},
      {R"({"imageId":"9223372036854775808"})", "number too large to fit in target type"},
      {R"({"imageId":"-9223372036854775809"})", "number too small to fit in target type"},
      {R"({"imageId":12})", "invalid type: integer `12`, expected a string"},
      {R"({"imageId":"1","scores":{"a":1,"a":2}})", "duplicate field `a`"},
      {R"({"imageId":"1","size":"few"})", "unknown variant `few`, expected `1-9` or `10.up`"},
  });
}

TEST(Json, UnionsOfEveryTagging) {
  // In the array form the tag comes first and is not counted: `["counts",1]` has length 1 against
  // the 3 fields.
  expect_outcomes<Tagged>({
      {R"({"kind":"nothing"})", ""},
      {R"({"kind":"counts","seen":1,"choice":"auto","note":null})", ""},
      {R"(["counts",1])",
       "invalid length 1, expected struct variant Tagged::Counts with 3 elements"},
      {R"({"seen":1})", "missing field `kind`"},
      {R"({"kind":"nothing","kind":"counts"})", "duplicate field `kind`"},
  });
  // The value may precede its tag on input, but the tag is written first.
  expect_outcomes<Adjacent>({
      {R"({"kind":"nothing"})", ""},
      {R"({"value":true,"kind":"enabled"})", R"({"kind":"enabled","value":true})"},
      {R"(["choice","auto"])", R"({"kind":"choice","value":"auto"})"},
      {R"({"kind":"enabled"})", "missing field `value`"},
  });
  expect_outcomes<External>({{R"("nothing")", ""}, {R"({"bucket":"10.up"})", ""}});
  expect_outcomes<Untagged>({{R"("other")", ""},
                             {"null", ""},
                             {"1", "data did not match any variant of untagged enum Untagged"}});
  EXPECT_EQ(tag_of(must(read<Untagged>(R"("manual")"))), "choice");
}

TEST(Json, TypeScriptFollowsFromTheSameTable) {
  TypeScript types;
  // The call returns just the name; the body is kept in `types` until `declarations` is asked for.
  EXPECT_EQ(Codec<Tagged>::typescript(types), "Tagged");
  // Set after `Tagged` is declared, so `note` there has no question mark, whereas the defaulted
  // `children` of `Loose` gets one.
  types.set_input_only(true);
  Codec<Loose>::typescript(types);
  const std::string text = types.declarations();
  EXPECT_THAT(
      text,
      HasSubstr(
          R"({ "kind": "counts"; "seen": number; "choice": Choice; "note": string | null; })"));
  EXPECT_THAT(text, HasSubstr(R"(export type Bucket = "1-9" | "10.up";)"));
  EXPECT_THAT(text, HasSubstr(R"("children"?: Array<Loose>;)"));
  // `Loose` already belongs to its record's table, so a different owner address may not claim the
  // name.
  EXPECT_THROW(types.declare("Loose", &types, [] { return "never"; }), std::logic_error);
}

}  // namespace
}  // namespace vorlen::json
