/*
 * Checks which statuses reach the page when a reply is sent twice, sent with a bad header or never
 * sent, and under which error code a refusal is reported.
 */
#include "native/browse/scheme/reply.h"

#include <gmock/gmock.h>

#include "native/browse/scheme/refusal.h"

namespace vorlen::scheme {
namespace {

TEST(Reply, AnswersExactlyOnceAndNeverPassesAFailureOffAsSuccess) {
  std::vector<int> statuses;
  const auto reply = [&] {
    return Reply([&](const auto& response) { statuses.push_back(response.status); },
                 Protocol::image);
  };
  {
    const Reply twice = reply();
    twice.send({.status = 404});
    twice.send({.status = 200});
  }
  reply().send({.headers = {{"etag", "a\r\nb"}}});
  // The temporary dies at the end of this statement with nothing sent, which gives the last 500.
  reply();
  EXPECT_THAT(statuses, ::testing::ElementsAre(404, 500, 500));
}

TEST(Refusal, IsClassifiedByItsCodeOrElseItsStatus) {
  EXPECT_EQ(error_code_of(Refusal{500, "store_io(NotFound)"}.response()), ErrorCode::io);
  EXPECT_EQ(error_code_of(Refusal{500, "descriptor_required"}.in_json().response()),
            ErrorCode::conflict);
  EXPECT_EQ(error_code_of(Refusal{500, "turbojpeg"}.response()), ErrorCode::unavailable);
  // There is no code in this response, so the status alone decides.
  EXPECT_EQ(error_code_of({.status = 422}), ErrorCode::invalid_input);
}

}  // namespace
}  // namespace vorlen::scheme
