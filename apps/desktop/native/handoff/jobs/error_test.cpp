/*
 * Checks that `without_panic` turns an exception into a job error and passes an ordinary result
 * through unchanged.
 */
#include "native/handoff/jobs/error.h"

#include <gmock/gmock.h>

#include <stdexcept>

#include "testing/must.h"

namespace vorlen::handoff {
namespace {

TEST(HandoffCommandErrors, APanicInABackgroundCommandIsAWriterFailureReportedAsAPanic) {
  ::testing::internal::CaptureStderr();
  const JobError error = testing::must_fail(without_panic(
      "handoff_resume", []() -> JobResult<int> { throw std::runtime_error("at /home/ann"); }));
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(json::write(error), R"("writer_failed")");
  // The cause outranks the code, as `writer_failed` alone would classify as an expected `io`
  // failure.
  EXPECT_EQ(classify(error), Failure::defect(ErrorCode::panic));
  // The pattern must match the whole output, so the test fails if the exception's message, here
  // with a path in it, reaches the log.
  EXPECT_THAT(logged, ::testing::MatchesRegex("vorlen handoff: handoff_resume/L[0-9]+: "
                                              "join_panicked\n"));

  EXPECT_EQ(testing::must(without_panic("handoff_resume", [] { return JobResult<int>(7); })), 7);
}

}  // namespace
}  // namespace vorlen::handoff
