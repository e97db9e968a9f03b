#include <gtest/gtest.h>

#include "native/shell/deep_link_dispatch.h"
#include "testing/wipes/freed_memory.h"

namespace vorlen::deep_link_dispatch {
namespace {

// A call-back that waited may carry an authorization code.
TEST(DeepLink, ACallBackThatWaitedLeavesNoCopyInFreedMemory) {
  const std::string code(40, 'C');
  const std::string url = "vorlen://auth/callback?code=" + code;
  for (const bool drained : {true, false}) {
    SCOPED_TRACE(drained);
    const testing::FreedMemoryWatch watch(code);
    {
      CallbackInbox inbox;
      inbox.accept(url);
      if (drained) inbox.drain([](const std::string&) { return "consumed"; });
    }
    EXPECT_EQ(watch.seen(), 0);
  }
}

}  // namespace
}  // namespace vorlen::deep_link_dispatch
