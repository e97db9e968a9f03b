#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#ifdef __SANITIZE_ADDRESS__
// Leaks that are not ours. The tests' own FUSE share stops serving while a folder of it is still
// open, as a share whose server goes away does, so libfuse never hears that folder released and
// keeps the handle that it made for it; its library has no names for its own functions, so it is
// named as a whole.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfuse3.so\n";
}
#endif

// Every test program's start. It ends without destroying static objects: a test of a drive that
// stopped answering leaves a look at it on a detached thread, which may still be parsing when the
// tests are over and must not meet a library that is being torn down.
int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  const int status = RUN_ALL_TESTS();
#ifdef __SANITIZE_ADDRESS__
  __lsan_do_leak_check();  // Which would otherwise run as the program exits.
#endif
  (void)std::fflush(nullptr);
  std::_Exit(status);
}
