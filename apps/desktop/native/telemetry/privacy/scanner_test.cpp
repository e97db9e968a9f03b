/*
 * Builds small JSON bodies and checks whether the scanner lets them through. The tests share one
 * scanner with fixed homes and volumes, except the one for the environment, which makes its own
 * from the startup path. A text is tried either under a neutral key, where the general rules
 * decide, or at a dotted path, where a form of its own may apply. The scan mode is the third thing
 * that varies, since feedback opens places that a standard report keeps shut.
 */
#include "native/telemetry/privacy/scanner.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/text.h"

namespace vorlen::telemetry::payload_privacy {
namespace {

// Made on first use and then shared, which is sound because permits is const. The symbols are
// empty, so just the built-in catalogue is listed. The volume "import" is there on purpose: the
// same word must still pass as a text of its own.
const Scanner& scanner() {
  static const Scanner instance(Symbols(), {"/srv/Ada"}, {"EOS_DIGITAL", "SD", "import"});
  return instance;
}

// The text sits in an array under the key "a", a place with no form of its own, so the verdict
// comes from the general text rules.
bool permits_text(const std::string& text) {
  return scanner().permits(json::to_text(json::Object{{"a", json::Array{text}}}));
}

// The home is "/srv/Ada" and the text "/SRV/ada/x", so a match must ignore case; "eos_digital"
// shows the same for volumes. The text "sd" is refused when it stands alone, while "an sd card"
// passes below.
TEST(Scanner, RefusesWhatCouldNameAPersonOrAPhoto) {
  for (const char* text :
       {"in /Home/x", "/run/media/x", "/mnt/x", "%252Fhome%252Fx", "see D:\\photos", "\\\\nas",
        "IMG_1.CR2", "/SRV/ada/x", "from eos_digital today", "sd", "a\u00A0b@c.d",
        "0123456789abcdef0123456789abcdef0"}) {
    EXPECT_FALSE(permits_text(text)) << text;
    // The same text as a key: names of members must be held to the rules as well as values.
    EXPECT_FALSE(scanner().permits(json::to_text(json::Object{{text, 1}}))) << text;
  }
  // Near misses that must pass, so that the rules do not swallow ordinary reports. "EOS_DIGITALX"
  // runs on past the volume's name, and "a@b" has no dot after the sign.
  for (
      const char* text :
      {"C:", "abc:/x", "EOS_DIGITALX", "an sd card", "@scope/a.b", "a@b", "import",
       "hundred_to_nine_hundred_ninety_nine",
       R"({"kind":"ipc_failure","command":"settings_choose_new_shoots_location","outcome":"timeout"})"}) {
    EXPECT_TRUE(permits_text(text)) << text;
  }
  // A body that does not parse is refused.
  EXPECT_FALSE(scanner().permits("{"));
  // One digit and 262,144 spaces make 262,145 bytes, one too many. The next line has 262,144
  // bytes, which is still allowed, so the limit is inclusive.
  EXPECT_FALSE(scanner().permits("0" + std::string(max_body_bytes, ' ')));
  EXPECT_TRUE(scanner().permits("0" + std::string(max_body_bytes - 1, ' ')));
}

TEST(Scanner, RefusesWhatTheTextRulesName) {
  // Each decoding peels off one layer: "%25252F" becomes "%252F", then "%2F", then "/". With four
  // layers "%2F" is left after the third, and that is expected to pass.
  const std::pair<const char*, bool> texts[] = {
      {"C:/x", false},
      {"notes.json", false},
      {"x.xmp", false},
      {"file:///x", false},
      {"/Users/x", false},
      {"/volumes/x", false},
      {"%25252Fhome%25252Fx", false},  // Encoded three times over.
      {"%2525252Fhome%2525252Fx",
       true},  // Four times: what the third decoding leaves is looked at.
      {"copied from EOS_DIGITAL today", false},
      {"ada.lovelace@example.org", false},
      {"0123456789abcdef0123456789abcdef01234567", false},
      {"source", true},
  };
  for (const auto& [text, permitted] : texts) EXPECT_EQ(permits_text(text), permitted) << text;
}

TEST(Scanner, AFewPlacesHaveFormsOfTheirOwn) {
  constexpr const char* uuid = "6f1c2a9e-58b1-4c7e-9d3a-0b2f4e6a8c10";
  constexpr const char* hash = "0123456789abcdef0123456789abcdef01234567";
  struct Case {
    std::string path;
    std::string value;
    bool permitted;
  };
  // Nests the value from the inside out, hence the reversed walk: "user.id" first gives {"id":
  // value} and then {"user": {"id": value}}. The keys are views into `path`, which outlives the
  // loop.
  const auto at = [](const std::string& path, const std::string& value) {
    json::Value body = value;
    const std::vector<std::string_view> keys = text::split(path, '.');
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
      body = json::Object{{std::string(*key), std::move(body)}};
    return json::to_text(body);
  };
  // Rows come in pairs where they can: the right form in its place, then a wrong form or the same
  // form elsewhere. An id of 26 characters passes, while 25, 27, a capital or the digit 0 fail. A
  // UUID passes as "sid" but not as "tags.other".
  const Case cases[] = {
      {"did", "abcdefghijklmnopqrstuvwx23", true},
      {"did", "abcdefghijklmnopqrstuvwx2", false},
      {"did", "abcdefghijklmnopqrstuvwx234", false},
      {"user.id", "Abcdefghijklmnopqrstuvwx23", false},
      {"user.id", "abcdefghijklmnopqrstuvwx20", false},
      {"distinct_id", "abcdefghijklmnopqrstuvwx23", true},
      {"properties.epoch_session_id", "ada", false},
      {"properties.message_id", "spring-offer_2", true},
      {"properties.message_id", "ada lovelace", false},
      {"properties.os_error", "28", true},
      {"tags.os_error", "ENOSPC", false},
      {"breadcrumbs.values.message", "fetch", true},
      {"breadcrumbs.values.message", "ada", false},
      {"breadcrumbs.values.category", "ada", false},
      {"sid", uuid, true},
      {"event_id", "6f1c2a9e58b14c7e9d3a0b2f4e6a8c10", true},
      {"tags.panic_event_id", uuid, true},
      {"tags.other", uuid, false},
      {"api_key", std::string("phc_") + hash, true},
      {"properties.api_key", std::string("phc_") + hash, false},
      {"debug_meta.images.code_id", hash, true},
      {"debug_meta.images.debug_id", std::string(uuid) + "-1a", true},
      {"debug_meta.images.debug_id", "6f1c2a9e58b14c7e9d3a0b2f4e6a8c101a", true},
      {"debug_meta.images.debug_id", std::string(uuid) + "-xyz", false},
      {"exception.values.stacktrace.frames.addr_mode", "abs", true},
      {"exception.values.stacktrace.frames.addr_mode", std::string("rel:") + uuid, true},
      {"exception.values.stacktrace.frames.addr_mode", "rel:+4294967295", true},
      {"exception.values.stacktrace.frames.addr_mode", std::string("rel:") + hash + "89", false},
      {"properties.addr_mode", std::string("rel:") + uuid, false},
      {"attrs.release", "vorlen@2.1.0-beta.3", true},
      {"tags.version", "vorlen@2.1.0", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(scanner().permits(at(c.path, c.value)), c.permitted) << c.path << " " << c.value;

  // The first row has the value that standard mode refuses above at the same path. The last shows
  // that the reply address must still be an address: a space in it is enough to refuse it.
  const Case feedback[] = {
      {"tags.version", "vorlen@2.1.0", true},
      {"contexts.feedback.associated_event_id", uuid, true},
      {"contexts.feedback.associated_event_id", "ada", false},
      {"contexts.feedback.contact_email", "ada lovelace@example.org", false},
  };
  for (const Case& c : feedback)
    EXPECT_EQ(scanner().permits(at(c.path, c.value), ScanMode::feedback), c.permitted) << c.path;
}

TEST(Scanner, KnowsEveryNameOfTheHomeFolder) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread of this test reads the environment.
  ASSERT_EQ(setenv("HOMEPATH", "/srv/Zelda", 1), 0);
  // The variable has to be set before this call and can go right after it, because the scanner
  // keeps its own copy of the homes. The text below differs from it in case.
  const Scanner scanner = Scanner::startup(Symbols());
  unsetenv("HOMEPATH");  // NOLINT(concurrency-mt-unsafe)
  EXPECT_FALSE(scanner.permits(R"({"a":"in /SRV/zelda/x"})"));
}

TEST(Scanner, IdsAndAddressesPassOnlyInTheirPlace) {
  // The quotes are part of the string, as it is pasted into raw JSON below.
  const std::string id = "\"6f1c2a9e-58b1-4c7e-9d3a-0b2f4e6a8c10\"";
  EXPECT_TRUE(scanner().permits(R"({"release":"vorlen@2.0.0","properties":{"telemetry_job_id":)" +
                                id + "}}"));
  EXPECT_FALSE(scanner().permits(R"({"properties":{"other":)" + id + "}}"));
  EXPECT_FALSE(scanner().permits(R"({"distinct_id":"ada"})"));
  const std::string reply = R"({"contexts":{"feedback":{"contact_email":"a@b.example"}}})";
  EXPECT_TRUE(scanner().permits(reply, ScanMode::feedback));
  EXPECT_FALSE(scanner().permits(reply));
}

}  // namespace
}  // namespace vorlen::telemetry::payload_privacy
