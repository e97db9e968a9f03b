/*
 * Tests how a feed document is parsed, ordered, written back, matched to an installation and
 * checked against its signature. The cases assemble JSON text with `message` and `document` and
 * give it to `parse`, or sign it with a fresh key and give it to `verify`. A broken rule refuses
 * the whole document, while an unknown kind or action is dropped alone. The ids behind `remember`
 * and `known` outlive a call, so the case that sets them also clears them.
 */
#include "native/updates/content/model.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/civil_time.h"
#include "base/text.h"
#include "testing/minisign_tool.h"

namespace vorlen::content::model {
namespace {

// A document of these entries, each a JSON object's members.
std::string document(const std::vector<std::string>& entries, std::string_view schema = "1") {
  // Each entry gets its braces here, so the `{}` between the square brackets of the format is a
  // placeholder, not an empty object. `schema` goes in unquoted, so "2" becomes the number 2.
  std::vector<std::string> objects;
  for (const std::string& entry : entries) objects.push_back("{" + entry + "}");
  return fmt::format(R"({{"schema":{},"messages":[{}]}})", schema, text::join(objects, ","));
}

// Gives the members of a valid notice, with `extra` appended after a comma. A case that needs
// another title or body must write its own entry, because a repeated key alone would have the
// document refused.
std::string message(std::string_view id, std::string_view extra = "") {
  return fmt::format(R"("id":"{}","kind":"notice","title":"Hello","body":"Line one.\nLine two."{})",
                     id, extra.empty() ? "" : "," + std::string(extra));
}

TEST(Feed, RefusesTheWholeDocumentForOneBadMessage) {
  const std::string many(101, 'x');
  // The kind "promo" is unknown and such entries are skipped one by one, so it is their number
  // that refuses this document.
  std::vector<std::string> hundred_and_one;
  for (int i = 0; i < 101; ++i) hundred_and_one.push_back(R"("kind":"promo")");
  // The three actions have unknown types that would be dropped singly, so they are counted before
  // any is dropped. Sixty three-byte letters make 180 bytes, which shows that a title is measured
  // in bytes, not characters. An equal start and end leave no moment in which to show the message.
  const struct {
    std::string name, document;
  } refused[] = {
      {"schema 2", document({message("a")}, "2")},
      {"101 entries", document(hundred_and_one)},
      {"a kind that is a number", document({R"("id":"a","kind":3)"})},
      {"no kind", document({R"("id":"a")"})},
      {"three actions",
       document({message("a", R"("actions":[{"type":"x"},{"type":"y"},{"type":"z"}])")})},
      {"an action without a type", document({message("a", R"("actions":[{"label":"Go"}])")})},
      {"a link without a label",
       document({message("a", R"("actions":[{"type":"url","url":"https://a.test"}])")})},
      {"a 65-byte id", document({message(std::string(65, 'i'))})},
      {"an id with a dot", document({message("a.b")})},
      {"an empty id", document({message("")})},
      {"a title of 161 bytes", document({R"("id":"a","kind":"notice","body":"b","title":")" +
                                         std::string(161, 't') + "\""})},
      {"a title of 60 three-byte letters",
       document({R"("id":"a","kind":"notice","body":"b","title":")" +
                 text::join(std::vector<std::string>(60, "\xE2\x82\xAC"), "") + "\""})},
      {"a carriage return", document({R"("id":"a","kind":"notice","title":"t","body":"a\rb")"})},
      {"a less-than sign", document({R"("id":"a","kind":"notice","title":"t","body":"a<b")"})},
      {"U+0085", document({R"("id":"a","kind":"notice","title":"t","body":"a\u0085b")"})},
      {"only spaces", document({R"("id":"a","kind":"notice","title":"t","body":"   ")"})},
      {"priority 101", document({message("a", R"("priority":101)")})},
      {"priority 2.5", document({message("a", R"("priority":2.5)")})},
      {"priority as text", document({message("a", R"("priority":"1")")})},
      {"another bundled image", document({message("a", R"("image":"bundled:vorlenx")")})},
      {"an http image", document({message("a", R"("image":"http://a.test/i.png")")})},
      {"an image URL with a user", document({message("a", R"("image":"https://u@a.test/i.png")")})},
      {"min above max",
       document({message("a", R"("targeting":{"minVersion":"1.3.0","maxVersion":"1.2.0"})")})},
      {"a version with v", document({message("a", R"("targeting":{"minVersion":"v1.2.0"})")})},
      {"start equal to end",
       document(
           {message("a", R"("startsAt":"2026-01-01T00:00:00Z","endsAt":"2026-01-01T00:00:00Z")")})},
      {"a time without an offset", document({message("a", R"("startsAt":"2026-01-01T00:00:00")")})},
      {"a repeated id", document({message("a"), message("a")})},
      {"a repeated key", document({message("a", R"("priority":1,"priority":2)")})},
      {"no JSON", "{\"schema\":1,"},
      {"text after it", document({message("a")}) + "x"},
  };
  for (const auto& entry : refused) {
    const auto parsed = parse(entry.document);
    ASSERT_FALSE(parsed) << entry.name;
    EXPECT_EQ(parsed.error(), FeedFailure::parse) << entry.name;
  }
}

TEST(Feed, SkipsWhatItDoesNotKnowAndKeepsTheRest) {
  // The first entry has a bad id as well as an unknown kind and is still only skipped. The later
  // "promo" entry shares its id with a real message and does not count as a repeat. The last entry
  // sits on edges that are allowed: a 64-byte id, a 160-byte title and priority -100.
  const auto parsed = parse(document(
      {R"("id":"not valid!","kind":"promo")",
       message(
           "z",
           R"("priority":10,"actions":[{"type":"app","label":"Shop","action":"open_store"},{"type":"app","label":"Tour","action":"start_tour"}])"),
       message("b", R"("priority":5,"image":"bundled:vorlen")"),
       message(
           "a",
           R"("priority":5,"actions":[{"type":"url","label":"Read","url":"https://vorlen.test/r"},{"type":"banner"}])"),
       R"("id":"a","kind":"promo")",
       R"("id":")" + std::string(64, 'i') +
           R"(","kind":"changelog","body":"b","priority":-100,"title":")" + std::string(160, 't') +
           "\""}));
  ASSERT_TRUE(parsed);
  std::vector<std::string> ids;
  for (const ContentMessage& m : *parsed) ids.push_back(m.id);
  // Priority 10 comes first, then the two at 5 by id, so "a" precedes "b" although the document
  // has them the other way round, and -100 comes last.
  EXPECT_EQ(ids, (std::vector<std::string>{"z", "a", "b", std::string(64, 'i')}));
  ASSERT_EQ((*parsed)[0].actions.size(), 1);
  EXPECT_EQ(std::get<InAppAction>((*parsed)[0].actions[0]).action, AppAction::start_tour);
  EXPECT_EQ((*parsed)[1].actions.size(), 1);
  EXPECT_TRUE(parse(document({})));
}

TEST(Feed, WritesEveryKeyInOrder) {
  const auto parsed = parse(document(
      {message("a", R"("actions":[{"url":"https://v.test","label":"Go","type":"url"}])")}));
  ASSERT_TRUE(parsed);
  // The input has `type` last and leaves out the optional keys; the output puts `type` first and
  // writes missing values as null or as their defaults.
  EXPECT_EQ(
      json::write(parsed->front()),
      R"({"id":"a","kind":"notice","title":"Hello","body":"Line one.\nLine two.","image":null,)"
      R"("actions":[{"type":"url","label":"Go","url":"https://v.test"}],)"
      R"("targeting":{"minVersion":null,"maxVersion":null,"platforms":null,"channels":null},)"
      R"("startsAt":null,"endsAt":null,"priority":0})");
}

TEST(Feed, ShowsAMessageOnlyWhereItsTargetsHold) {
  const auto at = [](std::string_view time) { return *parse_rfc3339(time); };
  // Returns the message by value, as the parsed list ends with the statement. `extra` must make a
  // valid document, because the result is used unchecked.
  const auto one = [](std::string_view extra) {
    return parse(document({message("m", extra)}))->front();
  };
  const Version beta = *Version::parse("1.5.0-beta.2");
  const Version release = *Version::parse("1.5.0");
  const std::int64_t now = at("2026-06-01T00:00:00Z");
  // A pre-release sorts before its release, so 1.5.0-beta.2 is below a minimum of 1.5.0.
  EXPECT_FALSE(one(R"("targeting":{"minVersion":"1.5.0"})").eligible(beta, "linux", "stable", now));
  EXPECT_TRUE(
      one(R"("targeting":{"maxVersion":"1.5.0"})").eligible(release, "linux", "stable", now));
  EXPECT_TRUE(one(R"("targeting":{"minVersion":"1.2.0","maxVersion":"1.2.0"})").validate());
  // An empty list matches no platform, while a missing list, as in the cases above, sets no limit.
  EXPECT_FALSE(one(R"("targeting":{"platforms":[]})").eligible(release, "linux", "stable", now));
  EXPECT_TRUE(
      one(R"("targeting":{"platforms":["linux"]})").eligible(release, "linux", "stable", now));
  EXPECT_FALSE(
      one(R"("targeting":{"channels":["beta"]})").eligible(release, "linux", "stable", now));
  // The end is 02:00 at two hours ahead of UTC, thus midnight UTC on 2 June. The start belongs to
  // the window and the end does not.
  const ContentMessage window =
      one(R"("startsAt":"2026-06-01T00:00:00Z","endsAt":"2026-06-02T02:00:00+02:00")");
  EXPECT_TRUE(one(R"("startsAt":"2026-06-01T00:00:00.123456789Z")").validate());
  EXPECT_TRUE(window.eligible(release, "linux", "stable", now));
  EXPECT_FALSE(window.eligible(release, "linux", "stable", now - 1));
  EXPECT_FALSE(window.eligible(release, "linux", "stable", at("2026-06-02T00:00:00Z")));
}

TEST(Feed, ReadsOnlyWhatTheKeySigned) {
  const testing::MinisignKey key;
  const std::string empty = document({});
  // White space after the JSON is allowed, so padding brings the document to exactly 262144 bytes
  // without changing its meaning.
  const std::string largest = empty + std::string(max_document_bytes - empty.size(), ' ');
  const auto signed_by_key = [&](const std::string& text) {
    return verify(text, key.sign(text), key.public_line());
  };
  EXPECT_TRUE(signed_by_key(empty)->empty());
  EXPECT_TRUE(signed_by_key(largest));
  // One byte too many is reported as a failed proof, even though the signature is genuine.
  EXPECT_EQ(signed_by_key(largest + " ").error(), FeedFailure::verify);
  EXPECT_EQ(signed_by_key("not JSON").error(), FeedFailure::parse);
  EXPECT_EQ(verify(empty, std::string(4097, 'x'), key.public_line()).error(), FeedFailure::verify);
  EXPECT_EQ(verify(empty, key.sign(empty) + "\xff", key.public_line()).error(),
            FeedFailure::verify);
}

TEST(Feed, RemembersTheIdsAndKindsOfTheFeedInUse) {
  EXPECT_FALSE(known("m1", MessageKind::notice));
  remember(*parse(document({message("m1")})));
  EXPECT_TRUE(known("m1", MessageKind::notice));
  EXPECT_FALSE(known("m1", MessageKind::changelog));
  // An empty list replaces the old one rather than adding nothing to it, so "m1" is forgotten.
  remember({});
  EXPECT_FALSE(known("m1", MessageKind::notice));
}

TEST(Feed, ChecksTexts) {
  EXPECT_TRUE(plain("a\tb\nc", 5));
  EXPECT_FALSE(plain("abcdef", 5));
  EXPECT_FALSE(plain("\xE2\x80\x83", 5));  // An em space alone.
  EXPECT_FALSE(plain("a\x7f", 5));
  EXPECT_TRUE(https("https://vorlen.test/a?b"));
  // The fixed part has 20 bytes, which makes 2068 in all, over the limit of 2048.
  EXPECT_FALSE(https("https://vorlen.test/" + std::string(2048, 'a')));
  EXPECT_FALSE(https("https://:secret@vorlen.test/"));
  EXPECT_FALSE(https("/relative"));
}

}  // namespace
}  // namespace vorlen::content::model
