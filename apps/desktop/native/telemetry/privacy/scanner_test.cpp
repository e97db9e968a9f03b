#include "native/telemetry/privacy/scanner.h"

#include <gtest/gtest.h>

namespace vorlen::telemetry::payload_privacy {
namespace {

const Scanner& scanner() {
  static const Scanner instance(Symbols(), {"/srv/Ada"}, {"EOS_DIGITAL", "SD", "import"});
  return instance;
}

bool permits_text(const std::string& text) {
  return scanner().permits(json::to_text(json::Object{{"a", json::Array{text}}}));
}

TEST(Scanner, RefusesWhatCouldNameAPersonOrAPhoto) {
  for (const char* text :
       {"in /Home/x", "/run/media/x", "/mnt/x", "%252Fhome%252Fx", "see D:\\photos", "\\\\nas",
        "IMG_1.CR2", "/SRV/ada/x", "from eos_digital today", "sd", "a\u00A0b@c.d",
        "0123456789abcdef0123456789abcdef0"}) {
    EXPECT_FALSE(permits_text(text)) << text;
    EXPECT_FALSE(scanner().permits(json::to_text(json::Object{{text, 1}}))) << text;
  }
  for (
      const char* text :
      {"C:", "abc:/x", "EOS_DIGITALX", "an sd card", "@scope/a.b", "a@b", "import",
       "hundred_to_nine_hundred_ninety_nine",
       R"({"kind":"ipc_failure","command":"settings_choose_new_shoots_location","outcome":"timeout"})"}) {
    EXPECT_TRUE(permits_text(text)) << text;
  }
  EXPECT_FALSE(scanner().permits("{"));
  EXPECT_FALSE(scanner().permits("0" + std::string(max_body_bytes, ' ')));
}

TEST(Scanner, IdsAndAddressesPassOnlyInTheirPlace) {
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
