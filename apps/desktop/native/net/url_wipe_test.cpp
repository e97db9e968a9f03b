#include <gtest/gtest.h>

#include "base/text.h"
#include "native/net/url.h"
#include "testing/wipes/freed_memory.h"

namespace vorlen::net {
namespace {

// A code or token that is encoded or decoded on its way leaves no copy behind but the one that
// the caller wipes.
TEST(Url, AFormOrADecodedValueLeavesNoCopyInFreedMemory) {
  const std::string secret = "code-" + std::string(60, 'C');
  const Pairs form{{"grant_type", "authorization_code"}, {"code", secret}, {"code_verifier", "v"}};
  const std::string whole = "grant_type=authorization_code&code=" + secret + "&code_verifier=v";
  std::string escaped;
  for (const char c : secret) escaped += "%" + text::to_hex(std::string_view(&c, 1));
  // Made before the watches, which would see them go.
  const std::string piece = "code=" + secret.substr(0, 30);
  const std::string prefix = secret.substr(0, 20);
  {
    const testing::FreedMemoryWatch watch(piece);
    std::string encoded = form_encoded(form);
    EXPECT_TRUE(encoded == whole);
    wipe(encoded);
    const Secret held = secret_form(form);
    EXPECT_TRUE(held.text() == whole);
    EXPECT_EQ(watch.seen(), 0);
  }
  {
    const testing::FreedMemoryWatch watch(prefix);
    std::string decoded = percent_decoded(escaped);
    EXPECT_TRUE(decoded == secret);
    wipe(decoded);
    EXPECT_EQ(watch.seen(), 0);
  }
}

}  // namespace
}  // namespace vorlen::net
