/*
 * Installs the hook twice over a handler that exits with 7, then throws on another thread. Status
 * 7 shows that the earlier handler ran, and the pattern that the panic was logged before it.
 */
#include "native/bridge/reporting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace vorlen::reported {
namespace {

TEST(PanicHookDeathTest, HandsAnUncaughtExceptionOnToTheHandlerBeforeIt) {
  EXPECT_EXIT(
      {
        std::set_terminate([] {
          std::fputs("the earlier handler\n", stderr);
          std::_Exit(7);
        });
        install_panic_hook();
        install_panic_hook();  // Once more does not make it its own predecessor.
        std::thread([] { throw std::runtime_error("lost"); }).join();
      },
      ::testing::ExitedWithCode(7), "panic: lost\n(.|\n)*the earlier handler");
}

}  // namespace
}  // namespace vorlen::reported
