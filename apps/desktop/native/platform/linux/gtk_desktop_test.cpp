#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "native/platform/desktop.h"
#include "native/platform/native_window.h"

namespace vorlen::platform {
namespace {

// The main loop that the thread that draws would run, on a thread of the test's.
class MainLoop {
 public:
  MainLoop()
      : thread_([this] {
          while (!stop_) g_main_context_iteration(nullptr, TRUE);
        }) {}
  ~MainLoop() {
    stop_ = true;
    g_main_context_wakeup(nullptr);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

TEST(GtkDesktop, ALinkThatNothingOpensIsAnError) {
  const MainLoop loop;
  const std::shared_ptr<Desktop> desktop = native_desktop();
  const IoResult<void> opened = desktop->open_url("vorlen-nothing-opens-this:link");
  ASSERT_FALSE(opened);
  // The address may hold a secret, so the error does not repeat it.
  EXPECT_EQ(opened.error().message.find("vorlen-nothing"), std::string::npos);
}

}  // namespace
}  // namespace vorlen::platform
