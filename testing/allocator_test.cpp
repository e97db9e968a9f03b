#include <gtest/gtest.h>

namespace vorlen::testing {
namespace {

#ifdef __SANITIZE_ADDRESS__
// Out of line, so that the compiler cannot see the mismatch that the sanitizer must.
[[gnu::noinline]] void free_with_the_wrong_form(char* block) {
  delete block;  // NOLINT: the fault under test.
}
#endif

// Only the programs of the tests that look for secrets in freed memory replace `new` and `delete`;
// every other keeps the address sanitizer's checks of them.
TEST(TestPrograms, LeaveTheAddressSanitizerItsChecksOfNewAndDelete) {
#ifndef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "skipped, since this build has no address sanitizer";
#else
  EXPECT_DEATH(free_with_the_wrong_form(new char[16]), "alloc-dealloc-mismatch");
#endif
}

}  // namespace
}  // namespace vorlen::testing
