/*
 * Plants a run of one repeated letter as a token or code, starts a watch on it, runs one operation
 * and expects the watch to have seen nothing. Each test also checks the operation's result, so a
 * call that failed early can't pass as one that left no copy.
 */
#include <gtest/gtest.h>

#include "base/base64.h"
#include "native/companion/auth/connect.h"
#include "testing/memory_keyring.h"
#include "testing/must.h"
#include "testing/wipes/freed_memory.h"

namespace vorlen::companion_auth {
namespace {

using testing::MemoryKeyring;
using testing::must;

TEST(Credential, ItsTextLeavesNoCopyInFreedMemory) {
  const std::string needle(24, 'R');
  // The needle is the whole access token and also part of the 64-letter refresh token, so a
  // leftover of either one counts.
  const Credential credential{1, "user-1", Secret(ByteView(std::string_view(needle))),
                              4'000'000'000, Secret(ByteView(std::string(64, 'R')))};
  const testing::FreedMemoryWatch watch(needle);
  EXPECT_FALSE(credential_text(credential).empty());
  EXPECT_EQ(watch.seen(), 0);
}

TEST(Credential, ReadingItBackLeavesNoCopyInFreedMemory) {
  const std::string needle(24, 'R');
  const Vault vault{std::make_shared<MemoryKeyring>(), "test.companion"};
  // Stored before the watch starts, so that only the read is measured.
  must(write(vault, "user-1",
             {1, "user-1", Secret(ByteView(needle + "-access")), 99, Secret(ByteView(needle))}));
  const testing::FreedMemoryWatch watch(needle);
  EXPECT_EQ(must(read(vault, "user-1"))->refresh_token.text(), needle);
  EXPECT_EQ(watch.seen(), 0);
}

TEST(CallbackRequest, LeavesNoCopyOfTheCodeInFreedMemory) {
  const std::array<std::uint8_t, 32> state{1, 2, 3};
  const net::Url issuer = *net::Url::parse("https://sign-in.vorlen.test/");
  const std::string code(40, 'C');
  const std::string head = "GET /companion/callback?code=" + code +
                           "&state=" + base64::encode(state, base64::Alphabet::url) +
                           "&iss=https%3A%2F%2Fsign-in.vorlen.test HTTP/1.1\r\nHost: "
                           "127.0.0.1:5\r\n\r\n";
  const testing::FreedMemoryWatch watch(code);
  // Port 5 matches the Host line, and the issuer matches although only one side has the trailing
  // slash.
  EXPECT_EQ(judge_callback(head, 5, state, issuer).kind, CallbackVerdict::Kind::code);
  EXPECT_EQ(watch.seen(), 0);
}

}  // namespace
}  // namespace vorlen::companion_auth
