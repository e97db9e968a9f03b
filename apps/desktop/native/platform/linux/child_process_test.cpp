/*
 * Checks that close_on_exec_from marks descriptors from a given number up, both through the
 * kernel's single call and where that call is refused. Each test opens a pipe whose ends start
 * unmarked, runs the function and reads the flags back with fcntl.
 */
#include "native/platform/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "testing/must.h"

namespace vorlen::platform {
namespace {

using testing::must;

bool closes_on_exec(int fd) {
  return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

// Two ends of a pipe that a program we run in place would keep.
struct InheritedPipe {
  std::array<int, 2> ends{-1, -1};
  InheritedPipe() { EXPECT_EQ(pipe(ends.data()), 0); }
  ~InheritedPipe() {
    for (const int fd : ends) close(fd);
  }
};

TEST(CloseOnExec, DescriptorsAreMarkedOneByOneWhereTheKernelRefusesToMarkThemAtOnce) {
  struct Case {
    const char* what;
    int refusal;
  };
  for (const Case& refused : {Case{"an older kernel", ENOSYS}, Case{"a seccomp filter", EPERM},
                              Case{"a kernel without the flag", EINVAL}}) {
    SCOPED_TRACE(refused.what);
    InheritedPipe pipe;
    ASSERT_FALSE(closes_on_exec(pipe.ends[0]));
    ASSERT_FALSE(closes_on_exec(pipe.ends[1]));
    // Static, so that the lambda below can read it without a capture.
    static int refusal = 0;
    refusal = refused.refusal;
    // Starting at the higher end leaves the lower one to show that nothing below is touched: with
    // ends 5 and 6, marking starts at 6.
    const int first = std::max(pipe.ends[0], pipe.ends[1]);
    must(close_on_exec_from(first, [](unsigned) {
      errno = refusal;
      return -1;
    }));
    EXPECT_TRUE(closes_on_exec(first));
    EXPECT_FALSE(closes_on_exec(std::min(pipe.ends[0], pipe.ends[1])));  // Below the first.
  }
}

TEST(CloseOnExec, TheKernelsCallMarksThemAllAtOnce) {
  InheritedPipe pipe;
  must(close_on_exec_from(std::min(pipe.ends[0], pipe.ends[1])));
  EXPECT_TRUE(closes_on_exec(pipe.ends[0]));
  EXPECT_TRUE(closes_on_exec(pipe.ends[1]));
}

}  // namespace
}  // namespace vorlen::platform
